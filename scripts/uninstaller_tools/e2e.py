"""What the end-to-end test programs share: the exe they test, a run of it that must end by itself
in time with the exit code expected, and the start of each program.

A test program is started as `test.py EXE [VALUE...]` (CTest does so), derives its test cases
from ExeTest and ends with `e2e.main(...)`.
"""

import subprocess
import sys
import unittest

from uninstaller_tools import wine_fixture as fx

# Every run of the exe must end by itself: one still running after this many seconds is stopped
# and fails the test as hung.
HANG_LIMIT = 60.0
# And every run must be quick: one that ends after more than this many seconds fails with its
# time. A run takes about 0.2 s natively and 1.5 s with the 32-bit exe emulated, at most 2.6 s
# seen on a loaded two-core machine; a run that waits for something (a message that comes only
# when some other time runs out) takes far longer.
TIME_BUDGET = 10.0


class ExeTest(unittest.TestCase):
    """A test case of the exe under test. main() sets exe, and args to the values it names.

    Each test starts and ends without the host application's registry keys and without the
    folders of the test prefix that the class names in `folders`, where it names any."""

    exe = ""
    args: dict[str, str] = {}
    folders: tuple[str, ...] = ()

    def setUp(self):
        if self.folders:
            fx.reset(*self.folders)

    def tearDown(self):
        if self.folders:
            fx.reset(*self.folders)

    # The slowest run of each test program, reported when its tests end.
    slowest = 0.0

    @classmethod
    def tearDownClass(cls):
        if ExeTest.slowest:
            print(f"\n  slowest run of the exe: {ExeTest.slowest:.2f} s "
                  f"(budget {TIME_BUDGET:.0f} s)", file=sys.stderr)

    def run_exe(self, exe: str | None = None, expected_code: int = 0, cwd=None) -> None:
        """Runs the exe under test (or the one given) once in the test prefix, in the Linux folder
        cwd if given: it must end by itself, with expected_code, within TIME_BUDGET."""
        try:
            code, seconds = fx.run_uninstaller(exe or self.exe, timeout=HANG_LIMIT, cwd=cwd)
        except subprocess.TimeoutExpired:
            self.fail(f"the run did not end within {HANG_LIMIT:.0f} s: it hangs")
        ExeTest.slowest = max(ExeTest.slowest, seconds)
        self.assertEqual(code, expected_code)
        self.assertLess(seconds, TIME_BUDGET, f"the run took {seconds:.1f} s")


def main(*names: str, exe: str | None = None) -> None:
    """Takes the exe (unless given) and then a value for each name off the command line, ends the
    program as skipped where this build cannot run under Wine here, makes the fixture write where
    the exe reads, and runs the test cases."""
    ExeTest.exe = exe if exe is not None else sys.argv.pop(1)
    ExeTest.args = {name: sys.argv.pop(1) for name in names}
    fx.skip_if_no_wine()
    fx.target(ExeTest.exe)
    unittest.main(verbosity=2)
