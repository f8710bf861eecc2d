#!/usr/bin/env python3
"""Guards the built exe's footprint: a 32-bit GUI program for Windows XP SP3 and later that imports
nothing but reviewed functions of DLLs every Windows has (the rules in uninstaller_tools.footprint,
which the release applies too).

    check_footprint.py EXE [unittest options]
"""

import sys
import unittest

from uninstaller_tools import footprint, pe

EXE = None


class Footprint(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = pe.load(EXE, headers_only=False)
        cls.kind = footprint.kind(cls.image)

    def test_pe32_for_i386(self):
        self.assertEqual((self.kind["machine"], self.kind["format"]),
                         ("IMAGE_FILE_MACHINE_I386", "PE32"))

    def test_gui_subsystem_and_os_version_5_01(self):
        self.assertEqual((self.kind["subsystem"], self.kind["subsystem version"],
                          self.kind["system version"]),
                         ("IMAGE_SUBSYSTEM_WINDOWS_GUI", (5, 1), (5, 1)))

    def test_imports_only_listed_functions(self):
        found = footprint.imports(self.image)
        # Every Windows program imports KERNEL32; without it the import table was not read at all.
        self.assertIn("KERNEL32.DLL", {dll.upper() for dll, _ in found})
        unlisted = footprint.unlisted_imports(self.image)
        if unlisted:
            self.fail(f"imports not in {footprint.ALLOWED_IMPORTS.name} (check that Windows XP SP3 "
                      f"has each, then list it there): {', '.join(unlisted)}")

    def test_the_release_finds_no_fault(self):
        # The release refuses an exe by the same rules; they must agree on this one.
        self.assertEqual(footprint.faults(EXE), [])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: check_footprint.py EXE [unittest options]")
    EXE = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
