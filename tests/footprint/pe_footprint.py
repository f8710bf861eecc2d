"""Size of a PE image split into its resources and everything else.

"The rest" is the file's size less the bytes its .rsrc section takes on disk: headers, code, data,
imports, relocations and anything appended. It is what the toolchain and our code cost, whatever
pictures the exe carries.

    python3 pe_footprint.py EXE                  prints the split
    python3 pe_footprint.py EXE --max-rest BYTES  also fails (exit 1) when the rest is larger

Exit 2 when the file is not a PE image.
"""

import argparse
import pathlib
import struct
import sys


class NotPE(Exception):
    pass


def sections(data: bytes) -> list[tuple[str, int, int]]:
    """The section table: (name, file offset, size on disk) of each section."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        raise NotPE("no MZ header")
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise NotPE("no PE signature")
    count, optional_size = struct.unpack_from("<H12xH", data, pe_offset + 6)
    table = pe_offset + 24 + optional_size
    if table + 40 * count > len(data):
        raise NotPE("section table runs past the end of the file")
    result = []
    for i in range(count):
        name, raw_size, raw_offset = struct.unpack_from("<8s8xII", data, table + 40 * i)
        result.append((name.rstrip(b"\0").decode("ascii", "replace"), raw_offset, raw_size))
    return result


def footprint(path: pathlib.Path) -> dict[str, int]:
    """File size, bytes of .rsrc on disk, and the rest."""
    data = path.read_bytes()
    rsrc = sum(size for name, _, size in sections(data) if name == ".rsrc")
    return {"file": len(data), "rsrc": rsrc, "rest": len(data) - rsrc}


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("exe", type=pathlib.Path)
    parser.add_argument("--max-rest", type=int)
    args = parser.parse_args()
    try:
        sizes = footprint(args.exe)
    except NotPE as error:
        print(f"{args.exe}: not a PE image: {error}")
        return 2
    print(f"{args.exe.name}: {sizes['file']} bytes = .rsrc {sizes['rsrc']} + rest {sizes['rest']}")
    if args.max_rest is not None and sizes["rest"] > args.max_rest:
        print(f"the non-resource part ({sizes['rest']} bytes) exceeds {args.max_rest} bytes: "
              "something new was linked in; a linker map (-Wl,-Map) shows which archive member "
              "and which reference brought it")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
