"""Points a linked program's load configuration directory at its `_load_config_used`, which
GNU ld defines but leaves out of the optional header. Run after each link of a program linked
like the shipped exe (cmake/shipped_link.cmake), with the link's map, which says where the
structure went.

The step writes the eight bytes of data directory 10, and the header's checksum again (the
linker's would no longer match): the same program and map give the same bytes. It refuses a
structure whose Size is not the one the programs give it, so a changed layout cannot slip through
unnoticed.

Usage: python3 -m uninstaller_tools.load_config PROGRAM MAP
"""

import pathlib
import re
import sys

from uninstaller_tools import pe

SYMBOL = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+_load_config_used\s*$", re.MULTILINE)


def fill(program: pathlib.Path, link_map: pathlib.Path) -> None:
    found = SYMBOL.findall(link_map.read_text(encoding="utf-8", errors="replace"))
    if len(found) != 1:
        raise SystemExit(f"{link_map}: expected one _load_config_used, found {len(found)}")
    image = pe.load(program)
    header = image.OPTIONAL_HEADER
    size = pe.LOAD_CONFIG_LAYOUT[pe.bits(program)]["size"]
    rva = int(found[0], 16) - header.ImageBase
    stored = int.from_bytes(image.get_data(rva, 4), "little")
    if stored != size:
        raise SystemExit(f"{program}: _load_config_used at {rva:#x} gives its size as {stored}, "
                         f"not {size}")
    entry = header.DATA_DIRECTORY[pe.LOAD_CONFIG_DIRECTORY]
    offset = entry.get_file_offset()
    checksum_at = header.get_field_absolute_offset("CheckSum")
    had_checksum = header.CheckSum != 0
    image.close()
    data = bytearray(program.read_bytes())
    data[offset:offset + 8] = rva.to_bytes(4, "little") + size.to_bytes(4, "little")
    if had_checksum:
        data[checksum_at:checksum_at + 4] = \
            pe.load(bytes(data)).generate_checksum().to_bytes(4, "little")
    program.write_bytes(bytes(data))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    fill(pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]))
