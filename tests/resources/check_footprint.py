#!/usr/bin/env python3
"""Guards the built exe's footprint by the rules in uninstaller_tools.footprint, which the release
applies too: a 32-bit GUI program for Windows XP SP3 and later that imports nothing but reviewed
functions of DLLs every Windows has.

    check_footprint.py EXE

Prints every rule the exe breaks, one a line, and fails when there is any.
"""

import sys
import unittest

from uninstaller_tools import footprint

EXE = None


class Footprint(unittest.TestCase):
    def test_keeps_the_shipped_exe_rules(self):
        faults = footprint.faults(EXE)
        if faults:
            self.fail("\n".join(faults) + "\n(an unlisted import: check that Windows XP SP3 has "
                      f"it, then list it in {footprint.ALLOWED_IMPORTS.name})\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: check_footprint.py EXE")
    EXE = sys.argv.pop(1)
    unittest.main(verbosity=2)
