"""Fails when product code has static constructors or thread-local data.

The exe is entered without the C runtime's start-up code, which is what would otherwise run
constructors of globals and set up thread-local storage: such code would be silently skipped.

Usage: no_static_init.py OBJDUMP LIBRARY...
"""

import subprocess
import sys

FORBIDDEN = (".ctors", ".init_array", ".tls", ".CRT")


def main() -> int:
    objdump, libraries = sys.argv[1], sys.argv[2:]
    found = []
    for library in libraries:
        headers = subprocess.run([objdump, "-h", library], check=True, capture_output=True,
                                 text=True).stdout
        member = library
        for line in headers.splitlines():
            if "file format" in line:  # "member.o:     file format pe-i386"
                member = line.split(":")[0]
            fields = line.split()
            if len(fields) > 1 and fields[0].isdigit() and fields[1].startswith(FORBIDDEN):
                found.append(f"{member}: {fields[1]}")
    for item in found:
        print("static initialisation in product code:", item)
    if not libraries:
        print("no libraries given")
        return 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
