#!/usr/bin/env python3
"""Guards the built exe's footprint: a 32-bit GUI program for Windows XP SP3 and later that imports
nothing but reviewed functions of DLLs every Windows has.

    check_footprint.py EXE [unittest options]
"""

import pathlib
import sys
import unittest

import pefile

EXE = None

# "DLL function" a line: every function the exe may import, each checked to exist on Windows XP
# SP3. A C++ runtime or GCC support DLL, or a function newer than XP, is simply not in it.
ALLOWED_IMPORTS = pathlib.Path(__file__).with_name("allowed_imports.txt")


def read_allowed(path: pathlib.Path) -> set[tuple[str, str]]:
    """(DLL in upper case, function name) pairs of the list."""
    allowed = set()
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        fields = line.split("#", 1)[0].split()
        if not fields:
            continue
        if len(fields) != 2:
            raise ValueError(f"{path.name}:{number}: expected 'DLL function', got {line!r}")
        allowed.add((fields[0].upper(), fields[1]))
    return allowed


def imports(pe: pefile.PE) -> list[tuple[str, str]]:
    """(DLL as the exe names it, function name or "#ordinal") of every import, delayed ones too."""
    found = []
    for entry in (getattr(pe, "DIRECTORY_ENTRY_IMPORT", []) +
                  getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])):
        dll = entry.dll.decode("ascii")
        for symbol in entry.imports:
            name = symbol.name.decode("ascii") if symbol.name else f"#{symbol.ordinal}"
            found.append((dll, name))
    return found


class Footprint(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)

    def test_pe32_for_i386(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"])
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE)

    def test_gui_subsystem_and_os_version_5_01(self):
        # Windows refuses to start an exe that asks for a newer system than the one it runs on.
        opt = self.pe.OPTIONAL_HEADER
        self.assertEqual((opt.Subsystem, opt.MajorSubsystemVersion, opt.MinorSubsystemVersion),
                         (pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"], 5, 1))
        self.assertEqual((opt.MajorOperatingSystemVersion, opt.MinorOperatingSystemVersion), (5, 1))

    def test_imports_only_listed_functions(self):
        found = imports(self.pe)
        # Every Windows program imports KERNEL32; without it the import table was not read at all.
        self.assertIn("KERNEL32.DLL", {dll.upper() for dll, _ in found})
        allowed = read_allowed(ALLOWED_IMPORTS)
        unlisted = sorted({f"{dll}!{name}" for dll, name in found
                           if (dll.upper(), name) not in allowed})
        if unlisted:
            self.fail(f"imports not in {ALLOWED_IMPORTS.name} (check that Windows XP SP3 has "
                      f"each, then list it there): {', '.join(unlisted)}")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: check_footprint.py EXE [unittest options]")
    EXE = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
