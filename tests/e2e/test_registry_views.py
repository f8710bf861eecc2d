"""End to end: which registry view the program reads in a 64-bit Windows.

There the registry has two views of HKLM\\SOFTWARE: a 32-bit program reads the 32-bit one
(stored under Wow6432Node), a 64-bit program the 64-bit one. The host application is a 32-bit
program and records its installations in the 32-bit view, so the shipped 32-bit exe must read that
view, and nothing else. Each view here names a different installation; only the one in the view
the program reads may lose its plug-in file.

The check program of the same build must look in the same view: before the run it names the
plug-in file of that view only, after it none.

Usage: WINEPREFIX=... WINEARCH=win64 python3 test_registry_views.py PATH_TO_EXE PATH_TO_CHECK
       WINEPREFIX=... WINEARCH=win64 python3 test_registry_views.py --shipped-build BUILD_DIR

--shipped-build: the programs are the shipped 32-bit ones that the build folder names; the test is
skipped where the prefix cannot run 32-bit programs, natively or emulated (scripts/wine-prefix.sh
says which in UNINSTALLER_WINE32), or where they are not built.
"""

import os
import sys

from uninstaller_tools import artefacts, e2e, pe
from uninstaller_tools import wine_fixture as fx

ROOT = r"C:\e2e"
FOLDERS = {32: ROOT + r"\View32", 64: ROOT + r"\View64"}


def plugin_file(bits: int) -> str:
    return FOLDERS[bits] + "\\" + fx.PLUGIN_FILES["13.0"]


class RegistryViews(e2e.ExeTest):
    folders = (ROOT,)

    def test_reads_only_the_view_of_its_own_kind(self):
        own = pe.bits(self.exe)
        other = 96 - own
        for bits in (32, 64):
            fx.set_value("13.0", "REG_SZ", FOLDERS[bits] + r"\Config", view=[f"/reg:{bits}"])
            fx.plant(plugin_file(bits))

        self.assertEqual(pe.bits(self.args["check"]), own)
        self.assertEqual(self.detected(), [plugin_file(own)])
        self.run_exe()
        self.assertEqual(fx.files_under(ROOT), [plugin_file(other)],
                         f"a {own}-bit exe must delete the file named in the {own}-bit view only")
        self.assertEqual(self.detected(), [])


def shipped_program(build: str, name: str) -> str:
    """The shipped 32-bit program the build folder names; ends the program as skipped where it
    cannot run here or is not built."""
    if not os.environ.get("UNINSTALLER_WINE32"):
        fx.skip(os.environ.get("UNINSTALLER_WINE32_WHY_NOT")
                or "this prefix cannot run 32-bit programs")
    try:
        exe = artefacts.path(build, name)
    except LookupError as error:
        fx.skip(f"the shipped 32-bit {name} is not built ({error}): build the windows preset first")
    if not exe.is_file():
        fx.skip(f"the shipped 32-bit {name} is not built ({exe}): build the windows preset first")
    return str(exe)


if __name__ == "__main__":
    fx.skip_if_no_wine()
    exe = None
    if sys.argv[1] == "--shipped-build":
        exe = shipped_program(sys.argv[2], "uninstaller")
        # In the place the twin's command line gives its own check.
        sys.argv[1:3] = [shipped_program(sys.argv[2], "plugin_check_exe")]
    if os.environ.get("WINEARCH") != "win64":
        fx.skip("a 32-bit Wine prefix has only one registry view")
    e2e.main("check", exe=exe)
