"""Size of a PE image split into its resources and everything else, held against the budget.

"The rest" is the file's size less the bytes its .rsrc section takes on disk: headers, code, data,
imports, relocations and anything appended. It is what the toolchain and our code cost, whatever
pictures the exe carries. The budget is the program's in uninstaller_tools.footprint (the
uninstaller's MAX_REST_BYTES, the check program's CHECK_MAX_REST_BYTES), with its reason beside it.

    python3 pe_footprint.py [--program uninstaller|check] EXE
        prints the split; fails (exit 1) when the rest is over the program's budget

Exit 2 when the file is not a PE image.
"""

import argparse
import pathlib
import sys

import pefile

from uninstaller_tools import footprint, pe


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("exe", type=pathlib.Path)
    parser.add_argument("--program", choices=footprint.PROGRAMS, default="uninstaller")
    args = parser.parse_args()
    budget = footprint.PROGRAMS[args.program][2]
    try:
        sizes = pe.size_split(args.exe)
    except pefile.PEFormatError as error:
        print(f"{args.exe}: not a PE image: {error}")
        return 2
    print(f"{args.exe.name}: {sizes['file']} bytes = .rsrc {sizes['rsrc']} + rest {sizes['rest']}")
    if sizes["rest"] > budget:
        print(f"the non-resource part ({sizes['rest']} bytes) exceeds {budget} "
              "bytes: something new was linked in; a linker map (-Wl,-Map) shows which archive "
              "member and which reference brought it")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
