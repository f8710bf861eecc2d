"""End to end: which registry view the program reads in a 64-bit Windows.

There the registry has two views of HKLM\\SOFTWARE: a 32-bit program reads the 32-bit one
(stored under Wow6432Node), a 64-bit program the 64-bit one. The host application is a 32-bit
program and records its installations in the 32-bit view, so the shipped 32-bit exe must read that
view, and nothing else. Each view here names a different installation; only the one in the view
the program reads may lose its plug-in file.

Usage: WINEPREFIX=... WINEARCH=win64 python3 test_registry_views.py PATH_TO_EXE
       WINEPREFIX=... WINEARCH=win64 python3 test_registry_views.py --shipped-build BUILD_DIR

--shipped-build: the exe is the shipped 32-bit one that the build folder names; the test is
skipped where the prefix cannot run 32-bit programs, natively or emulated (scripts/wine-prefix.sh
says which in UNINSTALLER_WINE32), or where that exe is not built.
"""

import os
import pathlib
import sys
import unittest

from uninstaller_tools import artefacts, pe
from uninstaller_tools import wine_fixture as fx

EXE = ""
ROOT = r"C:\e2e"
TIME_LIMIT = 20.0
FOLDERS = {32: ROOT + r"\View32", 64: ROOT + r"\View64"}


def plugin_file(bits: int) -> str:
    return FOLDERS[bits] + "\\" + fx.PLUGIN_FILES["13.0"]


class RegistryViews(unittest.TestCase):
    def setUp(self):
        fx.reset(ROOT)

    def tearDown(self):
        fx.reset(ROOT)

    def test_reads_only_the_view_of_its_own_kind(self):
        own = pe.bits(EXE)
        other = 96 - own
        for bits in (32, 64):
            fx.set_value("13.0", "REG_SZ", FOLDERS[bits] + r"\Config", view=[f"/reg:{bits}"])
            fx.plant(plugin_file(bits))

        code, seconds = fx.run_uninstaller(EXE, timeout=TIME_LIMIT)
        self.assertEqual(code, 0)
        self.assertLess(seconds, TIME_LIMIT)
        self.assertEqual(fx.files_under(ROOT), [plugin_file(other)],
                         f"a {own}-bit exe must delete the file named in the {own}-bit view only")


if __name__ == "__main__":
    shipped_build = sys.argv.pop(2) if sys.argv[1] == "--shipped-build" else None
    EXE = sys.argv.pop(1)
    fx.skip_if_no_wine()
    if shipped_build is not None:
        if not os.environ.get("UNINSTALLER_WINE32"):
            fx.skip(os.environ.get("UNINSTALLER_WINE32_WHY_NOT")
                    or "this prefix cannot run 32-bit programs")
        try:
            EXE = str(artefacts.path(shipped_build, "uninstaller"))
        except LookupError as error:
            fx.skip(f"the shipped 32-bit exe is not built ({error}): build the windows preset first")
        if not pathlib.Path(EXE).is_file():
            fx.skip(f"the shipped 32-bit exe is not built ({EXE}): build the windows preset first")
    if os.environ.get("WINEARCH") != "win64":
        fx.skip("a 32-bit Wine prefix has only one registry view")
    unittest.main(verbosity=2)
