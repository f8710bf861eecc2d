#!/usr/bin/env python3
"""Guards the built exe's footprint: a 32-bit GUI program for Windows XP and later that needs
nothing but DLLs every Windows has.

    check_footprint.py EXE
"""

import sys
import unittest

import pefile

EXE = None

# The system DLLs the program may load; anything else (a C++ runtime, a GCC support DLL, a
# pthreads DLL) would have to be shipped beside the exe.
ALLOWED_DLLS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "ADVAPI32.DLL", "OLE32.DLL",
                "MSVCRT.DLL"}


class Footprint(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)

    def test_pe32_for_i386(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"])
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE)

    def test_gui_subsystem_version_5_01(self):
        opt = self.pe.OPTIONAL_HEADER
        self.assertEqual((opt.Subsystem, opt.MajorSubsystemVersion, opt.MinorSubsystemVersion),
                         (pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"], 5, 1))

    def test_imports_only_system_dlls(self):
        imported = {e.dll.decode("ascii").upper()
                    for e in getattr(self.pe, "DIRECTORY_ENTRY_IMPORT", [])}
        delayed = {e.dll.decode("ascii").upper()
                   for e in getattr(self.pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])}
        # Every Windows program imports KERNEL32; without it the import table was not read at all.
        self.assertIn("KERNEL32.DLL", imported)
        self.assertEqual(imported - ALLOWED_DLLS, set())
        self.assertEqual(delayed - ALLOWED_DLLS, set())


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: check_footprint.py EXE [unittest options]")
    EXE = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
