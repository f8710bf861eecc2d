"""Two clean builds of each shipped program must be byte-identical.

Configures the source tree twice, in two fresh build folders whose paths differ in length (so a
path that leaks into a program shows), builds only the programs named in each and compares each
program's two files. On a difference it names the first differing offset and the section it
falls in.

Usage: python3 reproducible_build.py CMAKE SOURCE_DIR -- CONFIGURE_ARGS...
"""

import pathlib
import subprocess
import sys
import tempfile

import pefile

from uninstaller_tools import artefacts, pe

# The shipped programs, by their CMake targets.
TARGETS = ("uninstaller", "plugin_check_exe")

def build(cmake: str, source: pathlib.Path, folder: pathlib.Path, targets: list[str],
          configure_args: list[str]) -> None:
    for command in ([cmake, "-S", str(source), "-B", str(folder), *configure_args],
                    [cmake, "--build", str(folder), "--target", *targets, "-j2"]):
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        if result.returncode != 0:
            print(result.stdout)
            raise SystemExit(f"failed: {' '.join(command)}")


def section_at(data: bytes, offset: int) -> str:
    try:
        for name, start, size in pe.sections(data):
            if start <= offset < start + size:
                return name
    except pefile.PEFormatError:
        return "(not a PE image)"
    return "headers or padding"


def compare(name: str, first: bytes, second: bytes) -> bool:
    print(f"{name}: {len(first)} and {len(second)} bytes")
    if first == second:
        print("identical")
        return True
    if len(first) != len(second):
        print("the two builds differ in size")
    offset = next((i for i, (a, b) in enumerate(zip(first, second)) if a != b),
                  min(len(first), len(second)))
    print(f"first difference at offset {offset:#x}, in {section_at(first, offset)}")
    return False


def main() -> int:
    cmake, source = sys.argv[1], pathlib.Path(sys.argv[2])
    configure_args = sys.argv[4:] if sys.argv[3:4] == ["--"] else sys.argv[3:]
    with tempfile.TemporaryDirectory(prefix="repro-") as scratch:
        folders = [pathlib.Path(scratch) / "a", pathlib.Path(scratch) / "second-build-folder"]
        for folder in folders:
            build(cmake, source, folder, list(TARGETS), configure_args)
        same = [compare(artefacts.path(folders[0], target).name,
                        *(artefacts.path(folder, target).read_bytes() for folder in folders))
                for target in TARGETS]
    return 0 if all(same) else 1


if __name__ == "__main__":
    sys.exit(main())
