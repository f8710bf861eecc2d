"""The end-to-end tests' oracle (uninstaller_tools.e2e.check_report) where the check's run ends
outside the program, with a stand-in for Wine's loader: a run that wrote nothing while the
wineserver reported cutting a client off is named as Wine's and taken once more, once in a test
program; without that evidence, or a second time, the test fails. Needs no Wine.

Usage: python3 check_oracle_test.py
"""

import contextlib
import io
import os
import pathlib
import tempfile
import unittest

from uninstaller_tools import e2e

REPORT = "9.0: not installed\\r\\n12.0: not installed\\r\\n13.0: not installed\\r\\n" \
         "14.0: not installed\\r\\n15.0: not installed\\r\\n"
# The stand-in loader does, call after call, what the lines of the file "plan" say.
LOADER = f"""#!/bin/sh
calls=$(( $(cat "$PLAN_DIR/calls" 2>/dev/null || echo 0) + 1 ))
echo $calls > "$PLAN_DIR/calls"
case $(sed -n "${{calls}}p" "$PLAN_DIR/plan") in
  cut) echo "Protocol error: process 0042: partial recvmsg 4 for fd" >> "$UNINSTALLER_WINESERVER_LOG"
       exit 1 ;;
  silent) exit 1 ;;
  report) printf '{REPORT}'; exit 0 ;;
esac
exit 99
"""


class CheckOracle(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = pathlib.Path(folder.name)
        loader = self.folder / "loader"
        loader.write_text(LOADER)
        loader.chmod(0o755)
        saved = dict(os.environ)
        self.addCleanup(lambda: (os.environ.clear(), os.environ.update(saved)))
        os.environ.update(WINE=str(loader), PLAN_DIR=str(self.folder),
                          UNINSTALLER_WINESERVER_LOG=str(self.folder / "server.log"))
        os.environ.pop("UNINSTALLER_WINE_LOG", None)
        (self.folder / "server.log").write_text("wine: configuration updated\n")
        e2e.retries = 0

    def report(self, plan: str) -> tuple[e2e.Report, str]:
        (self.folder / "plan").write_text(plan.replace(" ", "\n") + "\n")
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            return e2e.check_report("ZentrovaCheck.exe"), said.getvalue()

    def test_a_run_the_wineserver_cut_off_is_named_and_taken_once_more(self):
        report, said = self.report("cut report")
        self.assertEqual((report.code, report.text), (0, REPORT.replace("\\r\\n", "\r\n")))
        self.assertIn("wine-cause: the check ended with 1", said)
        self.assertIn("Protocol error: process 0042", said)

    def test_a_second_cut_off_in_a_test_program_fails(self):
        self.report("cut report")
        (self.folder / "calls").unlink()
        with self.assertRaisesRegex(AssertionError, "for the second time"):
            self.report("cut report")

    def test_a_silent_run_without_the_servers_word_fails_at_once(self):
        with self.assertRaisesRegex(AssertionError, "reported nothing meanwhile.*cause unknown"):
            self.report("silent report")


if __name__ == "__main__":
    unittest.main(verbosity=2)
