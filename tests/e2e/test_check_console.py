"""End to end: the check program in a console, as a person meets it.

Started on a double-click, it has a console of its own: it shows its report, then a line asking
for a key, and waits for a key to be pressed (a key released or Shift pressed alone does not end
the wait), and then ends with the report's exit code. In every other case it ends by itself:
started from cmd.exe or from any shell (a console it shares), with its output or its input
redirected, or with any argument. What Wine gives a program started so is shown first, by a
probe started the same ways, so that a failure of the check can be told from a console that
Wine did not give.

The runs go through tests/e2e/console_host.exe (uninstaller_tools.console_run), which reads the
console back and presses keys in it.

Usage: WINEPREFIX=... python3 test_check_console.py PATH_TO_CHECK PATH_TO_CONSOLE_HOST
"""

import subprocess

from uninstaller_tools import console_run, e2e, process_tree
from uninstaller_tools import wine_fixture as fx

ROOT = r"C:\e2e_console"
KEY_LINE = "Press any key to close this window."


def none_left() -> None:
    fx.install("9.0", ROOT + r"\Corel9")


def a_file_left() -> None:
    fx.install("9.0", ROOT + r"\Corel9")
    fx.plant(fx.install("13.0", ROOT + r"\Corel13"))


def a_failed_look() -> None:
    fx.plant(fx.install("13.0", ROOT + r"\Corel13"))
    fx.set_value("9.0", "REG_SZ", r"C:\ab")


# Installations, and the exit code of the check's report on them.
STATES = [("none left", none_left, 0), ("a file left", a_file_left, 1),
          ("could not look", a_failed_look, 2)]


def lines(text: str) -> list[str]:
    """The lines of a console's text that hold anything."""
    return [line for line in text.split("\r\n") if line.strip()]


class CheckConsole(e2e.ExeTest):
    folders = (ROOT,)

    def limit(self) -> float:
        return e2e.time_budget()

    def settle(self) -> float:
        # How long a program must go on running after a key to count as still waiting: more
        # than an emulated process takes to read one event and end, more under load.
        return e2e.time_budget() / e2e.TIME_BUDGET

    def in_console(self, mode: str, *args: str, through_cmd: bool = False, **how):
        line = " ".join([f'"{fx.z_path(self.exe)}"', *args])
        try:
            ran = console_run.run(self.args["host"], mode,
                                  f"cmd /c {line}" if through_cmd else line,
                                  limit=self.limit(), settle=self.settle(), **how)
        except subprocess.TimeoutExpired as expired:
            self.fail(f"the console host did not end: {process_tree.stopped(expired)}")
        return ran

    def report(self) -> list[str]:
        """The report's lines as the check writes them to a file (ASCII here)."""
        ran = self.run_check(check=self.exe)
        self.assertEqual(ran.err, b"")
        return fx.check_lines(ran.out)

    # ---- What Wine gives ---------------------------------------------------------------------

    def test_wine_gives_a_double_click_a_console_of_its_own_and_a_shell_shares_its_own(self):
        # A program started as Explorer starts it is alone in a console of its own, with both
        # standard handles the console's; started from cmd.exe, or inside its parent's console
        # as any shell starts it, it shares that console.
        for how, mode, through_cmd, processes in (
                ("a double-click", "own", False, "1"),
                ("cmd.exe in a console of its own", "own", True, "2"),
                ("a shell's console", "shared", False, "2")):
            with self.subTest(how):
                facts = console_run.probe(self.args["host"], mode, through_cmd,
                                          limit=self.limit())
                self.assertEqual((facts["processes"], facts["stdin-console"],
                                  facts["stdout-console"]), (processes, "yes", "yes"), facts)

    # ---- The wait ----------------------------------------------------------------------------

    @e2e.table_of_cases
    def test_a_double_click_shows_the_report_and_waits_for_a_key(self):
        for name, state, code in self.cases(STATES):
            with self.subTest(name):
                fx.reset(ROOT)
                state()
                report = self.report()
                # Only a key pressed ends the wait: shown once, with a key released and Shift
                # alone first.
                keys = ("up", "shift", "down") if code == 1 else ("down",)
                ran = self.in_console("own", keys=keys)
                self.assertTrue(ran.waited_for_input and ran.looked == "yes" and ran.running,
                                ran.describe())
                self.assertEqual(lines(ran.screen), report + [KEY_LINE], ran.describe())
                self.assertEqual(ran.after, {key: "running" for key in keys[:-1]},
                                 ran.describe())
                self.assertEqual(ran.code, code, ran.describe())

    @e2e.table_of_cases
    def test_it_ends_by_itself_everywhere_but_alone_in_its_console_without_an_argument(self):
        a_file_left()
        report = self.report()
        out = ROOT + r"\out.txt"
        empty = ROOT + r"\empty.txt"
        fx.host_path(empty).write_bytes(b"")
        cases = [
            # (how, mode, arguments, how it is started, exit code)
            ("from cmd.exe", "own", (), dict(through_cmd=True), 1),
            ("from a shell's console", "shared", (), {}, 1),
            ("output redirected", "own", (), dict(stdout=out, look=False), 1),
            ("input redirected", "own", (), dict(stdin=empty, look=False), 1),
            ("/detect", "own", ("/detect",), dict(look=False), 0),
            ("/returncode", "own", ("/returncode",), dict(look=False), 1618),
            ("/removed", "own", ("/removed",), dict(look=False), 0),
            ("/?", "own", ("/?",), dict(look=False), 0),
            ("an unknown argument", "own", ("/nosuch",), dict(look=False), 2),
        ]
        for how, mode, args, started, code in self.cases(cases):
            with self.subTest(how):
                ran = self.in_console(mode, *args, **started)
                self.assertFalse(ran.waited_for_input, ran.describe())
                self.assertEqual(ran.code, code, ran.describe())
                self.assert_within_budget(ran.seconds, how)
                if how == "from a shell's console":
                    self.assertEqual(lines(ran.screen_end), report, ran.describe())
                if how == "output redirected":
                    self.assertEqual(fx.check_lines(fx.host_path(out).read_bytes()), report)


if __name__ == "__main__":
    e2e.main("host")
