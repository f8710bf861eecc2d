"""What the tests, the benchmarks and the release read from a Windows program's file, through
pefile: the one place that opens a PE file (the footprint rules read the image it loads)."""

import pathlib

import pefile

# Index of the certificate table (Authenticode signatures) among the optional header's data
# directories.
SECURITY_DIRECTORY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]


def load(source, headers_only: bool = True) -> pefile.PE:
    """A file's PE image, from a path or from its bytes; pefile.PEFormatError when it is not one."""
    if isinstance(source, (bytes, bytearray)):
        return pefile.PE(data=bytes(source), fast_load=headers_only)
    return pefile.PE(str(source), fast_load=headers_only)


def bits(exe) -> int:
    """32 or 64: the kind of Windows program a file is."""
    magic = load(exe).OPTIONAL_HEADER.Magic
    return {pefile.OPTIONAL_HEADER_MAGIC_PE: 32, pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS: 64}[magic]


def image_size(exe) -> int:
    """SizeOfImage: how much address space the loaded program takes."""
    return load(exe).OPTIONAL_HEADER.SizeOfImage


def resources(exe) -> dict[tuple[int, int | str, int], bytes]:
    """{(type, name or id, language): bytes} for every resource in the file."""
    image = load(exe)
    image.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    found = {}
    if not hasattr(image, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for rtype in image.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in rtype.directory.entries:
            name = str(entry.name) if entry.name is not None else entry.id
            for lang in entry.directory.entries:
                found[(rtype.id, name, lang.id)] = image.get_data(lang.data.struct.OffsetToData,
                                                                  lang.data.struct.Size)
    return found


def sections(data: bytes) -> list[tuple[str, int, int]]:
    """The section table: (name, file offset, size on disk) of each section."""
    return [(s.Name.rstrip(b"\0").decode("ascii", "replace"), s.PointerToRawData, s.SizeOfRawData)
            for s in load(data).sections]


def size_split(path) -> dict[str, int]:
    """File size, bytes of .rsrc on disk, and the rest: headers, code, data, imports, relocations
    and anything appended. The rest is what the toolchain and our code cost, whatever pictures
    the exe carries."""
    data = pathlib.Path(path).read_bytes()
    rsrc = sum(size for name, _, size in sections(data) if name == ".rsrc")
    return {"file": len(data), "rsrc": rsrc, "rest": len(data) - rsrc}


def certificate_table(data: bytes) -> tuple[int, int, int]:
    """File offset of the PE checksum field, and file offset and size of the certificate table
    (the one data directory whose address is a file offset, not an address in memory)."""
    image = load(data)
    header = image.OPTIONAL_HEADER
    table = header.DATA_DIRECTORY[SECURITY_DIRECTORY]
    return header.get_field_absolute_offset("CheckSum"), table.VirtualAddress, table.Size


# Index of the load configuration among the optional header's data directories.
LOAD_CONFIG_DIRECTORY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]
# Where DependentLoadFlags lies in the load configuration, and the size the programs give it:
# 64 for a 32-bit program, the size Windows XP's loader expects ("PE Format", Microsoft's page,
# "Load Configuration Directory"); for a 64-bit one, the structure through SEHandlerCount.
LOAD_CONFIG_LAYOUT = {32: {"flags at": 54, "size": 64}, 64: {"flags at": 78, "size": 112}}


def load_config(exe) -> dict[str, int] | None:
    """What the load configuration directory points at: its RVA, the size the directory gives,
    the structure's own Size field and its DependentLoadFlags (None where the size leaves that
    field out); None where the directory is empty."""
    image = load(exe)
    directory = image.OPTIONAL_HEADER.DATA_DIRECTORY[LOAD_CONFIG_DIRECTORY]
    if directory.VirtualAddress == 0:
        return None
    at = LOAD_CONFIG_LAYOUT[bits(exe)]["flags at"]
    data = image.get_data(directory.VirtualAddress, max(directory.Size, at + 2))
    size = int.from_bytes(data[:4], "little")
    flags = int.from_bytes(data[at:at + 2], "little") if min(size, directory.Size) >= at + 2 \
        else None
    return {"rva": directory.VirtualAddress, "directory size": directory.Size, "size": size,
            "dependent load flags": flags}
