#!/usr/bin/env python3
"""Guards a shipped program's footprint by the rules in uninstaller_tools.footprint, which the
release applies too: a 32-bit program for Windows XP SP3 and later (the uninstaller a GUI one, the
check program a console one) that imports nothing but reviewed functions of DLLs every Windows
has, each program from its own list.

    check_footprint.py [--program uninstaller|check] EXE

Prints every rule the program breaks, one a line, and fails when there is any.
"""

import sys
import unittest

from uninstaller_tools import footprint

EXE = None
PROGRAM = "uninstaller"


class Footprint(unittest.TestCase):
    def test_keeps_the_shipped_programs_rules(self):
        kind, allowed, _ = footprint.PROGRAMS[PROGRAM]
        faults = footprint.faults(EXE, allowed, kind)
        if faults:
            self.fail("\n".join(faults) + "\n(an unlisted import: check that Windows XP SP3 has "
                      f"it, then list it in {allowed.name})\n")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--program"]:
        PROGRAM = sys.argv[2]
        del sys.argv[1:3]
    if len(sys.argv) != 2 or PROGRAM not in footprint.PROGRAMS:
        sys.exit("usage: check_footprint.py [--program uninstaller|check] EXE")
    EXE = sys.argv.pop(1)
    unittest.main(verbosity=2)
