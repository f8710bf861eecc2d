#!/usr/bin/env python3
"""Guards a shipped program's footprint by the rules in uninstaller_tools.footprint, which the
release applies too: a 32-bit program for Windows XP SP3 and later (the uninstaller a GUI one, the
check program a console one) that imports nothing but reviewed functions of DLLs every Windows
has, each program from its own list, and that carries a load configuration whose
DependentLoadFlags (LOAD_LIBRARY_SEARCH_SYSTEM32) keep its imports to the system folder, within
the 64 bytes Windows XP reads of a 32-bit one.

    check_footprint.py [--program uninstaller|check] EXE

Prints every rule the program breaks, one a line, and fails when there is any.
"""

import pathlib
import sys
import tempfile
import unittest

from uninstaller_tools import footprint, pe

EXE = None
PROGRAM = "uninstaller"


class Footprint(unittest.TestCase):
    def test_keeps_the_shipped_programs_rules(self):
        kind, allowed, _ = footprint.PROGRAMS[PROGRAM]
        faults = footprint.faults(EXE, allowed, kind)
        if faults:
            self.fail("\n".join(faults) + "\n(an unlisted import: check that Windows XP SP3 has "
                      f"it, then list it in {allowed.name})\n")

    def test_a_copy_without_the_load_configuration_breaks_the_rules(self):
        # The same program, its load configuration taken away or changed in one place: the rules
        # (and so the release, which applies them) refuse each copy.
        data = pathlib.Path(EXE).read_bytes()
        image = pe.load(data)
        entry = image.OPTIONAL_HEADER.DATA_DIRECTORY[pe.LOAD_CONFIG_DIRECTORY]
        at, rva = entry.get_file_offset(), entry.VirtualAddress
        self.assertNotEqual(rva, 0, "the program has no load configuration at all")
        structure = image.get_offset_from_rva(rva)
        flags_at = structure + pe.LOAD_CONFIG_LAYOUT[pe.bits(data)]["flags at"]

        def changed(offset: int, value: bytes) -> bytes:
            return data[:offset] + value + data[offset + len(value):]

        copies = {
            "directory emptied": (changed(at, bytes(8)), "no load configuration"),
            "DependentLoadFlags 0": (changed(flags_at, bytes(2)), "DependentLoadFlags are 0x0"),
            "directory size 72": (changed(at + 4, (72).to_bytes(4, "little")),
                                  "the load configuration's size is 72"),
        }
        kind, allowed, _ = footprint.PROGRAMS[PROGRAM]
        for what, (copy, reason) in copies.items():
            with self.subTest(what), tempfile.NamedTemporaryFile(suffix=".exe") as file:
                file.write(copy)
                file.flush()
                faults = footprint.faults(file.name, allowed, kind)
                self.assertTrue(any(reason in fault for fault in faults), faults)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--program"]:
        PROGRAM = sys.argv[2]
        del sys.argv[1:3]
    if len(sys.argv) != 2 or PROGRAM not in footprint.PROGRAMS:
        sys.exit("usage: check_footprint.py [--program uninstaller|check] EXE")
    EXE = sys.argv.pop(1)
    unittest.main(verbosity=2)
