"""Where a build put the programs that the scripts and tests read.

CMake writes the list into each Windows build folder when it configures it (artefacts.txt: one
"name path" line a program, the path absolute), so no script needs to know the folders inside a
build. The names are the CMake targets': uninstaller (the exe), plugin_check_exe (the check
program), bench_empty, bench_floor, bench_delete.
"""

import pathlib

LIST = "artefacts.txt"


def read(build: pathlib.Path) -> dict[str, pathlib.Path]:
    """Every program the build folder's list names, by name; empty when it has no list (the folder
    was never configured)."""
    try:
        text = (pathlib.Path(build) / LIST).read_text(encoding="utf-8")
    except FileNotFoundError:
        return {}
    found = {}
    for line in text.splitlines():
        name, _, path = line.partition(" ")
        if name and path:
            found[name] = pathlib.Path(path)
    return found


def path(build: pathlib.Path, name: str) -> pathlib.Path:
    """Where the build folder puts the program name; LookupError, saying why, when the folder's
    list does not name it. The file itself may not be built yet."""
    listed = read(build)
    if name not in listed:
        if not listed:
            raise LookupError(f"{build} is not a configured Windows build (no {LIST} in it)")
        raise LookupError(f"{build}/{LIST} names no {name}")
    return listed[name]
