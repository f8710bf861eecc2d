"""End to end: the check program under Wine, alone and beside the uninstaller.

Its detection switch's three outcomes (files present, none left, could not look), each with
standard output, standard error and exit code checked; its report; the switches for deployment
tools, "/removed" (one line only when nothing is left, and otherwise nothing at all, exit 0) and
"/returncode" (the report, with 0, 1618, 1 or 2); its command line as Wine builds it; the longest
derived path it searches, and a search the system refuses with access denied; and the cases where
the uninstaller cannot delete a plug-in file (in use by a running program, read-only, hidden or
system), where it ends with 0 all the same and only the check tells that the file stayed. Every
run of the uninstaller here is also held against the check's reports (uninstaller_tools.e2e).

Usage: WINEPREFIX=... python3 test_check.py PATH_TO_EXE PATH_TO_CHECK PATH_TO_FILE_HOLDER
    PATH_TO_LAUNCHER
"""

import os
import pathlib
import shutil
import subprocess
import sys

from uninstaller_tools import e2e
from uninstaller_tools import process_tree
from uninstaller_tools import wine_fixture as fx

ROOT = r"C:\e2e"
# The personality flag that keeps the kernel from randomising a process's address layout.
ADDR_NO_RANDOMIZE = 0x0040000

# Arguments, and what the check answers to them: its report (with the exit code of plain
# files left: 1, or 1618 with "/returncode", of which Wine hands Linux the low 8 bits), its
# detection, its usage, nothing at all ("/removed" with one left, or beside anything), two
# switches refused together, or a refusal naming the argument it does not know.
COMMAND_LINES = [
    ((), ("report", 1)),
    (("/detect",), "detect"),
    (("/DETECT",), "detect"),
    (("/detect", "/detect"), "detect"),
    (("/returncode",), ("report", 1618 & 0xFF)),
    (("/ReturnCode", "/returncode"), ("report", 1618 & 0xFF)),
    (("/?",), "usage"),
    (("/detect", "/?"), "usage"),
    (("/removed",), "nothing"),
    (("/REMOVED",), "nothing"),
    (("/removed", "/?"), "nothing"),
    (("/detect", "/removed"), "nothing"),
    (("/detect", "/returncode"), "two answers"),
    (("/detect", "extra"), "extra"),
    (("-detect",), "-detect"),
    (("/detect x",), "/detect x"),
    (("/removed x",), "/removed x"),
    (("",), ""),
]


class Check(e2e.ExeTest):
    folders = (ROOT,)

    def check(self, *args: str) -> fx.Ran:
        if "/returncode" not in args:
            return self.run_check(*args)
        # Started through the launcher, which reads the whole exit code: Wine hands Linux only its
        # low 8 bits, and 1618 would read as 82.
        line = " ".join([f'"{fx.z_path(self.args["check"])}"', *args])
        try:
            ran = e2e.launch(self.args["launcher"], line, timeout=e2e.HANG_LIMIT)
        except subprocess.TimeoutExpired as expired:
            self.fail(f"the check did not end within {e2e.HANG_LIMIT:.0f} s: it hangs"
                      + process_tree.stopped(expired))
        self.assert_within_budget(ran.seconds, "the check")
        return ran

    def assert_detected(self, paths: list[str]) -> None:
        self.assertEqual(self.detected(), paths)

    def assert_report(self, code: int, lines: dict[str, str], *switch: str) -> None:
        """The report's exit code and lines, with the switch given ("/returncode") or without;
        versions not named are "not installed"."""
        ran = self.check(*switch)
        expected = [e2e.report_line(v, lines.get(v, "not installed")) for v in fx.VERSIONS]
        self.assertEqual((ran.code, fx.check_lines(ran.out), ran.err), (code, expected, b""))

    def assert_removed(self, removed: bool) -> None:
        """"/removed": its one line when nothing is left, else nothing at all; exit 0 either way."""
        ran = self.check("/removed")
        self.assertEqual((ran.code, ran.out, ran.err),
                         (0, b"plug-in removed\r\n" if removed else b"", b""))

    # ---- The detection switch ------------------------------------------------------------------

    def test_detection_lists_each_plugin_file_left_and_nothing_else(self):
        target9 = fx.install("9.0", ROOT + r"\Corel9")
        target13 = fx.install("13.0", ROOT + r"\Shared")
        fx.install("14.0", ROOT + r"\Shared")  # the same file: listed once
        for path in (target9, target13, ROOT + r"\Corel9\Programs\other.dll"):
            fx.plant(path)
        self.assert_detected([target9, target13])

    def test_detection_writes_nothing_when_none_is_left(self):
        fx.install("9.0", ROOT + r"\Corel9")
        fx.plant(ROOT + r"\Corel9\Programs\other.dll")
        self.assert_detected([])

    def test_detection_that_could_not_look_writes_its_reason_to_standard_error_only(self):
        # 13.0's file is there, but 9.0's value names no folder: the look is incomplete, and a
        # detection tool must read "failed", never "installed" or "not installed".
        fx.set_value("9.0", "REG_SZ", r"C:\ab")
        fx.plant(fx.install("13.0", ROOT + r"\Corel13"))
        ran = self.check("/detect")
        self.assertEqual((ran.code, ran.out), (2, b""))
        self.assertEqual(fx.check_lines(ran.err),
                         [e2e.report_line("9.0", 'could not look: its ConfigDir value "C:\\ab" is '
                                          'too short to name a folder: the uninstaller skips this '
                                          'version')])
        # For a deployment tool: nothing at all (not installed, run the command again), and for
        # the command's last step a code that is neither success nor "try again".
        self.assert_removed(False)
        self.assertEqual(self.check("/returncode").code, 2)

    def test_removed_speaks_only_when_every_version_was_looked_at_and_none_is_left(self):
        fx.install("9.0", ROOT + r"\Corel9")
        fx.plant(ROOT + r"\Corel9\Programs\other.dll")
        self.assert_removed(True)
        # A relative derived path is one the check cannot look at, wherever it runs.
        fx.set_value("12.0", "REG_SZ", "Config")
        self.assert_removed(False)
        ran = self.check()
        self.assertEqual(ran.code, 2)
        self.assertIn(e2e.report_line("12.0", 'could not look: the plug-in path '
                                      '"Programs\\CRLCMNRES.dll" is relative: the uninstaller '
                                      'resolves it against the folder it runs in, which this '
                                      'program cannot know\r\n').encode(), ran.out)
    def test_an_unknown_switch_is_refused_without_a_look(self):
        fx.plant(fx.install("13.0", ROOT + r"\Corel13"))
        ran = self.check("/detcet")
        self.assertEqual((ran.code, ran.out), (2, b""))
        self.assertTrue(ran.err.startswith(b'unknown argument "/detcet"\r\nUsage: '), ran.err)
        # Beside "/removed", anything refuses silently: a detection script gets nothing at all.
        ran = self.check("/removed", "/?")
        self.assertEqual((ran.code, ran.out, ran.err), (0, b"", b""))

    # ---- The command line as Wine hands it over -------------------------------------------------

    def test_the_command_line_holds_nothing_but_the_known_switches(self):
        # The arguments as the tools give them, each reaching the program through the command
        # line the system builds: quoted where it holds a blank or is empty.
        target = fx.install("13.0", ROOT + r"\Corel13")
        fx.plant(target)
        # Started from a folder whose name has a blank: the program's own name comes quoted.
        folder = fx.host_path(ROOT + r"\Tools Folder")
        folder.mkdir(parents=True)
        copied = folder / "ZentrovaCheck.exe"
        shutil.copy(self.args["check"], copied)
        for started_as, check in (("built", self.args["check"]),
                                  ("from a folder with a blank", str(copied))):
            for args, answer in COMMAND_LINES:
                with self.subTest(started_as, args=args):
                    ran = self.run_check(*args, check=check)
                    if isinstance(answer, tuple):  # ("report", exit code)
                        self.assertEqual((ran.code, fx.check_lines(ran.out), ran.err),
                                         (answer[1],
                                          [e2e.report_line(v, f'present: "{target}"' if v == "13.0"
                                                           else "not installed")
                                           for v in fx.VERSIONS], b""))
                    elif answer == "nothing":
                        self.assertEqual((ran.code, ran.out, ran.err), (0, b"", b""))
                    elif answer == "two answers":
                        self.assertEqual((ran.code, ran.out), (2, b""))
                        self.assertTrue(ran.err.startswith(
                            b"/detect and /returncode ask for different answers"), ran.err)
                    elif answer == "detect":
                        self.assertEqual((ran.code, fx.check_lines(ran.out), ran.err),
                                         (0, [target], b""))
                    elif answer == "usage":
                        self.assertEqual((ran.code, ran.err), (0, b""))
                        self.assertTrue(ran.out.startswith(b"Usage: ZentrovaCheck"), ran.out)
                    else:
                        self.assertEqual((ran.code, ran.out), (2, b""))
                        refused = f'unknown argument "{answer}"\r\nUsage: '.encode()
                        self.assertTrue(ran.err.startswith(refused), ran.err)

    # ---- Limits ---------------------------------------------------------------------------------

    def test_the_longest_path_the_uninstaller_searches_is_looked_at_and_one_byte_more_is_not(self):
        relative = fx.PLUGIN_FILES["9.0"]
        for length in (256, 257):
            with self.subTest(length=length):
                self.setUp()
                # Folders of at most 100 bytes, as any file system here takes them.
                rest = length - len(ROOT) - 2 - len(relative)
                parts = [c * min(100, rest - 101 * i) for i, c in enumerate("abc")
                         if rest - 101 * i > 0]
                target = fx.install("9.0", ROOT + "\\" + "\\".join(parts))
                self.assertEqual(len(target), length)
                fx.plant(target)
                if length <= 256:
                    self.assert_report(1, {"9.0": f'present: "{target}"'})
                    self.assert_detected([target])
                    self.run_exe()
                    self.assertFalse(fx.host_path(target).exists())
                    continue
                reason = (f'could not look: the plug-in path "{target}" is longer than the 256 '
                          f'bytes the uninstaller searches')
                self.assert_report(2, {"9.0": reason})
                ran = self.check("/detect")
                self.assertEqual((ran.code, ran.out, fx.check_lines(ran.err)),
                                 (2, b"", [e2e.report_line("9.0", reason)]))
                # The uninstaller does not search it either: the file stays.
                self.run_exe()
                self.assertTrue(fx.host_path(target).exists())

    def test_a_search_refused_with_access_denied_is_a_look_that_failed(self):
        # A folder on the plug-in's path that the account may not open: the system refuses the
        # search itself (ERROR_ACCESS_DENIED, 5). The check must say it could not look, never
        # "none left"; the uninstaller, refused the same way, leaves the file and goes on.
        target9 = fx.install("9.0", ROOT + r"\Corel9")
        target13 = fx.install("13.0", ROOT + r"\Locked\Corel13")
        fx.plant(target9)
        fx.plant(target13)
        locked = fx.host_path(ROOT + r"\Locked")
        locked.chmod(0)
        try:
            with fx.launched_through(fx.without_permission_override()):
                reason = f'could not look: searching "{target13}" failed (error 5)'
                self.assert_report(2, {"9.0": f'present: "{target9}"', "13.0": reason})
                ran = self.check("/detect")
                self.assertEqual((ran.code, ran.out, fx.check_lines(ran.err)),
                                 (2, b"", [e2e.report_line("13.0", reason)]))
                self.run_exe()
        finally:
            locked.chmod(0o755)
        self.assertFalse(fx.host_path(target9).exists())
        self.assertTrue(fx.host_path(target13).exists())

    # ---- Beside the uninstaller ------------------------------------------------------------------

    def test_file_in_use_stays_until_the_program_holding_it_ends(self):
        target = fx.install("13.0", ROOT + r"\Corel13")
        fx.plant(target)
        with fx.HeldFile(self.args["holder"], target, ROOT + r"\Holder") as held:
            self.run_exe()
            self.assertTrue(fx.host_path(target).exists(), "a file in use was deleted")
            self.assert_report(1, {"13.0": f'present: "{target}"'})
            self.assert_detected([target])
            # Waiting can help: "try again" for a deployment tool, and nothing for its detection.
            self.assert_report(1618, {"13.0": f'present: "{target}"'}, "/returncode")
            self.assert_removed(False)
            self.assertEqual(held.let_go(), 0)
        # The deletion failed rather than waited for the file to close: it is still there.
        self.assertTrue(fx.host_path(target).exists(), "the deletion was only put off")
        self.run_exe()
        self.assertFalse(fx.host_path(target).exists())
        self.assert_report(0, {"13.0": f'none left (looked for "{target}")'})
        self.assert_detected([])
        self.assert_report(0, {"13.0": f'none left (looked for "{target}")'}, "/returncode")
        self.assert_removed(True)

    def test_wine_starts_programs_and_their_children_with_a_fixed_address_layout(self):
        # Debian 12's Wine now and then cannot start a process whose heap the kernel put over the
        # page Wine shares with it (see scripts/wine-prefix.sh): the program the test starts, and
        # the process Wine starts for it where the holder is 32-bit and emulated, both run with
        # the layout fixed.
        why = os.environ.get("UNINSTALLER_WINE_RANDOM_LAYOUT")
        if why:
            self.skipTest(why)
        target = ROOT + r"\held.txt"
        fx.plant(target)
        with fx.HeldFile(self.args["holder"], target, ROOT + r"\Holder") as held:
            # This test program, and what started it, name the holder on their command lines too.
            started = {held.proc.pid} | {
                pid for pid in process_tree.with_in_environment(fx.this_prefix())
                if "file_holder.exe" in process_tree.command_line(pid) and pid != os.getppid()}
            unreadable = []
            for pid in sorted(started):
                try:
                    personality = int(pathlib.Path(f"/proc/{pid}/personality").read_text(), 16)
                except PermissionError:
                    # Where only a process's own descendants may be traced (Yama), Wine's
                    # children are not this program's: the one it started always is.
                    self.assertNotEqual(pid, held.proc.pid)
                    unreadable.append(pid)
                    continue
                self.assertTrue(personality & ADDR_NO_RANDOMIZE,
                                f"process {pid} ({process_tree.command_line(pid)[:200]}) runs "
                                f"with its address layout randomised (personality "
                                f"{personality:#x})")
            print(f"\n  fixed layout: {len(started) - len(unreadable)} holder process(es)"
                  + (f"; not readable here: {unreadable}" if unreadable else ""), file=sys.stderr)

    def test_read_only_file_stays_until_it_is_writable(self):
        target = fx.install("12.0", ROOT + r"\Corel12")
        fx.plant(target, attributes="R")
        self.run_exe()
        self.assertTrue(fx.host_path(target).exists())
        self.assert_report(1, {"12.0": f'present: "{target}" (read-only: the uninstaller '
                                       f'cannot delete it)'})
        self.assert_detected([target])
        # Waiting does not help: a failure, not "try again".
        self.assertEqual(self.check("/returncode").code, 1)
        fx.checked_wine("cmd", "/c", "attrib", "-R", target)
        self.run_exe()
        self.assert_report(0, {"12.0": f'none left (looked for "{target}")'})
        self.assert_detected([])

    def test_hidden_and_system_files_are_left_by_the_uninstaller_and_named_by_the_check(self):
        hidden = fx.install("13.0", ROOT + r"\Corel13")
        system = fx.install("15.0", ROOT + r"\Corel15")
        fx.plant(hidden, attributes="H")
        fx.plant(system, attributes="S")
        self.run_exe()
        self.assertTrue(fx.host_path(hidden).exists() and fx.host_path(system).exists())
        note = " (hidden or system: the uninstaller leaves it)"
        self.assert_report(1, {"13.0": f'present: "{hidden}"{note}',
                               "15.0": f'present: "{system}"{note}'})
        self.assert_detected([hidden, system])
        self.assertEqual(self.check("/returncode").code, 1)
        self.assert_removed(False)


if __name__ == "__main__":
    e2e.main("check", "holder", "launcher")
