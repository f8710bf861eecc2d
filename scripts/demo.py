"""The uninstaller's main job, shown: five simulated installations in a fresh Wine prefix, what is
there before the run and what the check program says of it, the run, what is left after it, the
exit code and what the check says then.

Usage: WINEPREFIX=... python3 scripts/demo.py BUILD_DIR     (the programs that build made)
"""

import sys

from uninstaller_tools import artefacts
from uninstaller_tools import wine_fixture as fx

ROOT = r"C:\Program Files\Corel"
FOLDERS = {
    "9.0": ROOT + r"\Graphics9",
    "12.0": ROOT + r"\Graphics12",
    "13.0": ROOT + r"\Graphics13",
    "14.0": ROOT + r"\Graphics14",
    "15.0": ROOT + r"\Graphics15",
}
# Files of the host application beside the plug-in's: they must all survive.
NEIGHBOURS = (r"Programs\CorelDRW.exe", r"Draw\Plugins\Other.cpg", r"Config\settings.ini")


def show(title: str) -> None:
    print(f"--- {title}")
    for path in fx.files_under(ROOT):
        print("   ", path)


def report(title: str, check: str) -> int:
    ran = fx.run_program(check)
    print(f"--- {title}: ZentrovaCheck.exe, exit code {ran.code}")
    for line in (ran.out + ran.err).decode("latin-1").splitlines():
        print("   ", line)
    return ran.code


def main() -> int:
    exe = str(artefacts.path(sys.argv[1], "uninstaller"))
    check = str(artefacts.path(sys.argv[1], "plugin_check_exe"))
    fx.target(exe)
    print("--- registry: ConfigDir of each version")
    for version, folder in FOLDERS.items():
        config = folder + r"\Config"
        fx.set_value(version, "REG_SZ", config)
        print(f"    HKLM\\SOFTWARE\\COREL\\CorelDRAW\\{version}  ConfigDir = {config}")
        fx.plant(folder + "\\" + fx.PLUGIN_FILES[version])
        for neighbour in NEIGHBOURS:
            fx.plant(folder + "\\" + neighbour, content="host application")
    show("files before the run")
    report("the check before the run", check)
    code, seconds = fx.run_uninstaller(exe)
    show("files after the run")
    print(f"--- exit code {code}, {seconds:.2f} s")
    checked = report("the check after the run", check)
    left = [p for p in fx.files_under(ROOT) if p.lower().endswith(
        ("crlweb91.dll", "crlcmnres.dll", "coreldrawzentrova.cpg"))]
    print("--- plug-in files left:", ", ".join(left) if left else "none")
    return 0 if code == 0 and not left and checked == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
