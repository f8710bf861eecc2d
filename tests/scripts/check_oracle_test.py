"""The end-to-end tests' runs of the check (uninstaller_tools.e2e.check_report) and of the exe
(uninstaller_tools.e2e.uninstall) and of a command line through the launcher
(uninstaller_tools.e2e.launch) where a run ends outside the program, with a stand-in for Wine's
loader: a run that ended as neither program ends one, where Wine said it ended it (the wineserver
cutting a client off, the client's own "wine client error", a process that ended before its start
was complete, Wine's shared page taken before the program started), is named as Wine's and taken
once more, once in a test program; without that evidence, or a second time, the test fails. Needs
no Wine.

Usage: python3 check_oracle_test.py
"""

import contextlib
import io
import os
import pathlib
import subprocess
import tempfile
import unittest
import unittest.mock

from uninstaller_tools import e2e

REPORT = "".join(e2e.report_line(version, "not installed") + "\\r\\n"
                 for version in e2e.VERSION_NAMES)
# The stand-in loader does, call after call, what the lines of the file "plan" say.
LOADER = f"""#!/bin/sh
calls=$(( $(cat "$PLAN_DIR/calls" 2>/dev/null || echo 0) + 1 ))
echo $calls > "$PLAN_DIR/calls"
case $(sed -n "${{calls}}p" "$PLAN_DIR/plan") in
  cut) echo "Protocol error: process 0042: partial recvmsg 4 for fd" >> "$UNINSTALLER_WINESERVER_LOG"
       exit 1 ;;
  client) echo "wine client error:3c: read: Connection reset by peer" >&2; exit 1 ;;
  silent) exit 1 ;;
  page) echo "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018" >&2
        exit 1 ;;
  otherpage) echo "err:virtual:virtual_setup_exception stack overflow 1264 bytes" >&2; exit 1 ;;
  crash) echo "Protocol error: process 0042: partial recvmsg 4 for fd" >> "$UNINSTALLER_WINESERVER_LOG"
         exit 5 ;;
  report) printf '{REPORT}'; exit 0 ;;
  hang) exec sleep 20 ;;
  done) exit 0 ;;
  unstarted) printf 'not started 1359' > "$WINEPREFIX/drive_c/launch/result.txt"; exit 0 ;;
  missing) printf 'not started 2' > "$WINEPREFIX/drive_c/launch/result.txt"; exit 0 ;;
  started) printf 'exit 1618' > "$WINEPREFIX/drive_c/launch/result.txt"; exit 0 ;;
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
                          WINEPREFIX=str(self.folder / "prefix"),
                          UNINSTALLER_WINESERVER_LOG=str(self.folder / "server.log"))
        os.environ.pop("UNINSTALLER_WINE_LOG", None)
        (self.folder / "server.log").write_text("wine: configuration updated\n")
        e2e.retries = 0

    def report(self, plan: str) -> tuple[e2e.Report, str]:
        (self.folder / "plan").write_text(plan.replace(" ", "\n") + "\n")
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            return e2e.check_report("ZentrovaCheck.exe"), said.getvalue()

    def uninstall(self, plan: str) -> tuple[int, str]:
        (self.folder / "plan").write_text(plan.replace(" ", "\n") + "\n")
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            code, _ = e2e.uninstall("uninstaller.exe")
        return code, said.getvalue()

    def launch(self, plan: str) -> tuple[object, str]:
        (self.folder / "plan").write_text(plan.replace(" ", "\n") + "\n")
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            return e2e.launch("launcher.exe", "check.exe /returncode"), said.getvalue()

    def test_a_program_wine_could_not_start_is_named_and_started_once_more(self):
        ran, said = self.launch("unstarted started")
        self.assertEqual(ran.code, 1618)
        self.assertIn("wine-cause: check.exe /returncode was not started: CreateProcessW failed "
                      "with 1359", said)
        (self.folder / "calls").unlink()
        with self.assertRaisesRegex(AssertionError, "for the second time"):
            self.launch("unstarted started")

    def test_a_launcher_ended_by_wine_is_named_and_started_once_more(self):
        # The stand-in ends as the launcher: "cut" and "silent" write no result.
        ran, said = self.launch("cut started")
        self.assertEqual(ran.code, 1618)
        self.assertIn("wine-cause: the launcher ended with 1", said)
        self.assertIn("Protocol error: process 0042", said)
        (self.folder / "calls").unlink()
        with self.assertRaisesRegex(AssertionError, "for the second time"):
            self.launch("cut started")

    def test_a_launcher_ended_without_wines_word_fails_at_once(self):
        with self.assertRaisesRegex(AssertionError, "the launcher ended with 1 .*cause unknown"):
            self.launch("silent started")
        self.assertEqual((self.folder / "calls").read_text().strip(), "1")

    def test_a_program_that_is_not_there_is_not_started_again(self):
        # Not found is an answer the tests expect (a check not in place yet), never Wine's.
        ran, said = self.launch("missing started")
        self.assertEqual((ran.code, ran.err, said), (None, b"not started 2", ""))
        self.assertEqual((self.folder / "calls").read_text().strip(), "1")

    def test_a_run_the_wineserver_cut_off_is_named_and_taken_once_more(self):
        report, said = self.report("cut report")
        self.assertEqual((report.code, report.text), (0, REPORT.replace("\\r\\n", "\r\n")))
        self.assertIn("wine-cause: the check ended with 1", said)
        self.assertIn("Protocol error: process 0042", said)

    def test_a_client_that_lost_the_server_is_named_and_taken_once_more(self):
        report, said = self.report("client report")
        self.assertEqual(report.code, 0)
        self.assertIn("wine-cause: the check ended with 1", said)
        self.assertIn("wine client error:3c", said)

    def test_a_check_whose_shared_page_was_taken_is_named_and_taken_once_more(self):
        # Wine's own error where the loader's heap lay over its shared page: the run ended before
        # the check started. Another error of Wine's memory manager is no such evidence.
        report, said = self.report("page report")
        self.assertEqual(report.code, 0)
        self.assertIn("wine-cause: the check ended with 1", said)
        self.assertIn("the loader's heap lay over the page", said)
        (self.folder / "calls").unlink()
        e2e.retries = 0
        with self.assertRaisesRegex(AssertionError, "the check wrote to standard error: "
                                    "b'err:virtual:virtual_setup_exception"):
            self.report("otherpage report")
        self.assertEqual((self.folder / "calls").read_text().strip(), "1")

    def test_the_exe_ended_by_wine_is_named_and_run_once_more(self):
        for plan, evidence in (("cut done", "Protocol error: process 0042"),
                               ("client done", "wine client error:3c"),
                               ("page done", "failed to map the shared user data: c0000018")):
            with self.subTest(plan):
                e2e.retries = 0
                (self.folder / "calls").unlink(missing_ok=True)
                code, said = self.uninstall(plan)
                self.assertEqual(code, 0)
                self.assertIn("wine-cause: the exe ended with 1", said)
                self.assertIn(evidence, said)

    def test_the_exe_ending_as_it_never_does_without_wines_word_fails(self):
        # Exit 1 with nothing said anywhere, and a crash's code even where the server complained
        # meanwhile: the cause is not shown to be Wine's, so nothing is run again.
        for plan in ("silent done", "crash done"):
            with self.subTest(plan):
                (self.folder / "calls").unlink(missing_ok=True)
                with self.assertRaisesRegex(AssertionError, "a code it never gives.*cause unknown"):
                    self.uninstall(plan)
                self.assertEqual((self.folder / "calls").read_text().strip(), "1")

    def test_the_exe_and_the_check_share_the_one_run_taken_again(self):
        self.uninstall("cut done")
        (self.folder / "calls").unlink()
        with self.assertRaisesRegex(AssertionError, "for the second time"):
            self.report("cut report")

    def test_a_run_that_hangs_is_looked_at_and_stopped_never_taken_again(self):
        # What its process was doing goes to the stress script's record and into the test's
        # message; a hang is never Wine's word, so the check is not started again.
        os.environ["UNINSTALLER_WINE_LOG"] = str(self.folder / "wine.log")
        with unittest.mock.patch.object(e2e, "HANG_LIMIT", 0.5), \
                self.assertRaises(subprocess.TimeoutExpired) as raised:
            self.report("hang report")
        self.assertEqual((self.folder / "calls").read_text().strip(), "1")
        self.assertRegex(raised.exception.snapshot, r"^\d+ \(sleep, parent \d+\) S: sleep 20\n")
        self.assertIn("processes when stopped:\n" + raised.exception.snapshot,
                      (self.folder / "wine.log").read_text())

    def test_a_second_cut_off_in_a_test_program_fails(self):
        self.report("cut report")
        (self.folder / "calls").unlink()
        with self.assertRaisesRegex(AssertionError, "for the second time"):
            self.report("cut report")

    def test_a_silent_run_without_the_servers_word_fails_at_once(self):
        with self.assertRaisesRegex(AssertionError, "reported nothing meanwhile: cause unknown"):
            self.report("silent report")


if __name__ == "__main__":
    unittest.main(verbosity=2)
