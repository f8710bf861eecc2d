"""What the end-to-end test programs share: the exe they test, a run of it that must end by itself
in time with the exit code expected, the check program as its oracle, and the start of each
program.

A test program is started as `test.py EXE [VALUE...]` (CTest does so), derives its test cases
from ExeTest and ends with `e2e.main(...)`. Where it names a value "check" (the check program
built with the exe), every run of the exe sits between two reports of the check, which must agree
with what the run did to the files (run_with_oracle).
"""

import dataclasses
import os
import pathlib
import re
import subprocess
import sys
import unittest

from uninstaller_tools import process_tree
from uninstaller_tools import wine_fixture as fx

# Every run of the exe must end by itself: one still running after this many seconds is stopped
# and fails the test as hung.
HANG_LIMIT = 60.0
# And every run must be quick: one that ends after more than this many seconds fails with its
# time. A run takes about 0.2 s natively and 1.5 s with the 32-bit exe emulated, at most 2.6 s
# seen on a loaded two-core machine; a run that waits for something (a message that comes only
# when some other time runs out) takes far longer.
TIME_BUDGET = 10.0


def time_budget() -> float:
    """TIME_BUDGET while no more processes want to run than there are cores. Beyond that every
    run is slowed in proportion, the emulated exe most (11.4 s seen at a load of 8 on two cores,
    every Wine process of that test four to seven times slower than alone), so the budget grows
    with the last minute's load per core, up to three quarters of the hang limit: a run starved
    of the processor is not a run that waits."""
    per_core = os.getloadavg()[0] / (os.cpu_count() or 1)
    return min(TIME_BUDGET * max(1.0, per_core), HANG_LIMIT * 0.75)

# One case of a test program's table, by name, to run alone (scripts/stress.sh --case sets it).
CHOSEN_CASE = os.environ.get("UNINSTALLER_E2E_CASE") or None


def table_of_cases(test):
    """Marks a test method that runs a table of cases through ExeTest.cases: with a case chosen,
    it is the one method that runs."""
    test.table_of_cases = True
    return test


class ExeTest(unittest.TestCase):
    """A test case of the exe under test. main() sets exe, and args to the values it names.

    Each test starts and ends without the host application's registry keys and without the
    folders of the test prefix that the class names in `folders`, where it names any."""

    exe = ""
    args: dict[str, str] = {}
    folders: tuple[str, ...] = ()

    def setUp(self):
        method = getattr(self, self._testMethodName)
        if CHOSEN_CASE and not getattr(method, "table_of_cases", False):
            self.skipTest(f"only the case {CHOSEN_CASE!r} runs")
        if self.folders:
            fx.reset(*self.folders)

    # How many cases of the tables ran: with a case chosen, a name no table has fails.
    cases_run = 0

    def cases(self, table, name=lambda row: row[0]):
        """The rows of a table of cases to run: every row, or only the chosen case's."""
        for row in table:
            if CHOSEN_CASE is None or name(row) == CHOSEN_CASE:
                ExeTest.cases_run += 1
                yield row

    def tearDown(self):
        if self.folders:
            fx.reset(*self.folders)

    # The slowest run of the exe and of the check in each test program, reported when its tests
    # end: what the budget is held against.
    slowest = 0.0
    slowest_check = 0.0

    @classmethod
    def tearDownClass(cls):
        if ExeTest.slowest:
            print(f"\n  slowest run of the exe: {ExeTest.slowest:.2f} s "
                  f"(budget {TIME_BUDGET:.0f} s, more under load)", file=sys.stderr)
        if ExeTest.slowest_check:
            print(f"\n  slowest timed run of the check: {ExeTest.slowest_check:.2f} s "
                  f"(budget {TIME_BUDGET:.0f} s, more under load)", file=sys.stderr)

    def run_exe(self, exe: str | None = None, expected_code: int = 0, cwd=None,
                check: str | None = None) -> None:
        """Runs the exe under test (or the one given) once in the test prefix, in the Linux folder
        cwd if given: it must end by itself, with expected_code, within time_budget(). With a check
        program (the one given, or the test program's "check"), the run is held against it
        under the class's folders (run_with_oracle)."""
        check = check or self.args.get("check")
        self.oracle_before = None
        try:
            if check and self.folders:
                code, seconds, self.oracle_before = run_with_oracle(exe or self.exe, check,
                                                                    self.folders, cwd)
            else:
                code, seconds = uninstall(exe or self.exe, cwd)
        except subprocess.TimeoutExpired as expired:
            self.fail(f"the run (or the check around it) did not end within {HANG_LIMIT:.0f} s: "
                      "it hangs" + process_tree.stopped(expired))
        ExeTest.slowest = max(ExeTest.slowest, seconds)
        self.assertEqual(code, expected_code)
        self.assert_within_budget(seconds, "the run")

    def assert_within_budget(self, seconds: float, what: str, runs: int = 1) -> None:
        """What (that many program runs) took seconds: no more than time_budget() per run."""
        budget = runs * time_budget()
        self.assertLess(seconds, budget, f"{what} took {seconds:.1f} s, over the budget of "
                        f"{budget:.1f} s at a load of {os.getloadavg()[0]:.1f}")

    def run_check(self, *args: str, check: str | None = None,
                  env: dict[str, str] | None = None) -> fx.Ran:
        """Runs the check program (the one given, or the test program's "check") with args, and
        the variables env beside this process's own: it must end by itself within
        time_budget()."""
        try:
            ran = fx.run_program(check or self.args["check"], *args, timeout=HANG_LIMIT, env=env)
        except subprocess.TimeoutExpired as expired:
            self.fail(f"the check did not end within {HANG_LIMIT:.0f} s: it hangs"
                      + process_tree.stopped(expired))
        ExeTest.slowest_check = max(ExeTest.slowest_check, ran.seconds)
        self.assert_within_budget(ran.seconds, "the check")
        return ran

    def detected(self, check: str | None = None) -> list[str]:
        """The plug-in files the check program (the one given, or the test program's "check")
        names with its detection switch, which must answer in time, with 0 and nothing on
        standard error."""
        ran = self.run_check("/detect", check=check)
        self.assertEqual((ran.code, ran.err), (0, b""))
        return fx.check_lines(ran.out)


# ---- The check program as the exe's oracle ------------------------------------------------------

@dataclasses.dataclass
class Report:
    """The check program's report: the plug-in files it names (as comparable paths), the versions
    it could not look at (by number, "9.0"), among them those whose derived path is relative
    (with the file that path names from the folder the programs ran in, as a comparable path),
    its exit code and its text."""
    code: int
    present: set[str]
    could_not_look: set[str]
    relative: dict[str, str]
    text: str


# The name the check gives each version at the start of its report line (VersionNames in
# check/texts.h): the same in every language.
VERSION_NAMES = {
    "9.0": "CorelDRAW 9 (9.0)",
    "12.0": "CorelDRAW 12 (12.0)",
    "13.0": "CorelDRAW X3 (13.0)",
    "14.0": "CorelDRAW X4 (14.0)",
    "15.0": "CorelDRAW X5 (15.0)",
}
VERSION_OF_NAME = {name: version for version, name in VERSION_NAMES.items()}


def report_line(version: str, finding: str) -> str:
    """The check's report line for a version (as fx.VERSIONS names it) and its finding."""
    return f"{VERSION_NAMES[version]}: {finding}"


# The reason the check gives for a relative derived path, which it quotes.
RELATIVE_REASON = re.compile(r'the plug-in path "([^"]*)" is relative: the uninstaller resolves '
                             r'it against the folder it runs in, which this program cannot know$')


def comparable(path: str, cwd_windows: str) -> str:
    """A path the check names, as files_under names the same file: without a long-path or device
    prefix, a relative path taken from the folder the programs ran in, in any case."""
    for device in ("\\\\?\\", "\\\\.\\"):
        if path.startswith(device):
            path = path[len(device):]
    if path.startswith("\\"):
        path = cwd_windows[:2] + path  # from the root of the current drive
    elif not (len(path) >= 3 and path[1:3] == ":\\"):
        path = cwd_windows.rstrip("\\") + "\\" + path
    return path.casefold()


# How many runs of the programs under test this test program has taken again, for the one cause
# outside them that allows it (see wine_ended).
retries = 0


# Wine's line where it could not claim the page it shares with every process, because the loader's
# heap lay over it (scripts/wine-prefix.sh, wine_prefix_fixed_layout): the process ends with exit
# code 1 before the program runs.
SHARED_PAGE_TAKEN = "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data"


def wine_ended(ran: fx.Ran) -> str | None:
    """Wine's own word that it ended a run from outside the program, or None. Wine ends a process
    with exit code 1 where the wineserver cuts it off (the server then says "Protocol error: ..."
    on its own output, and nowhere else), where the process loses its connection to the server
    ("wine client error:..." on the process's standard error), where the loader cannot start
    it ("wine: ..." there too) and where it cannot map its shared page at the start
    (SHARED_PAGE_TAKEN there); neither program writes such a line."""
    if ran.code != 1:
        return None
    for line in ran.server.splitlines():
        if "Protocol error" in line:
            return f"the wineserver cut a client off meanwhile ({line.strip()})"
    for line in ran.err.decode("utf-8", "replace").splitlines():
        if line.startswith(("wine client error:", "wine: ")):
            return f"Wine said on the program's standard error: {line.strip()}"
        if line.startswith(SHARED_PAGE_TAKEN):
            return (f"Wine could not start the process: the loader's heap lay over the page Wine "
                    f"shares with every process ({line.strip()})")
    return None


def once_more_if(ended_outside, run, what, cause: str | None = None) -> fx.Ran:
    """Runs run(); where ended_outside says the run ended as no program under test ends one, it
    is taken once more on Wine's word (take_again, with what the run says and cause)."""
    ran = run()
    if ended_outside(ran):
        take_again(what(ran), ran, cause)
        ran = run()
    return ran


def take_again(what: str, ran: fx.Ran, cause: str | None = None) -> None:
    """A run ended as no program under test ends one (what): where Wine said it ended the run
    (cause, or else wine_ended), it is named on a "wine-cause:" line on standard error and may be
    taken once more, once in a test program; a second such ending fails, and one without Wine's
    word fails at once with all that is known."""
    global retries
    cause = cause or wine_ended(ran)
    if cause is None:
        raise AssertionError(
            f"{what}; standard error: {ran.err[-2000:]!r}; the wineserver reported "
            f"{ran.server.strip()[-2000:] or 'nothing'} meanwhile: cause unknown")
    print(f"wine-cause: {what}: {cause}", file=sys.stderr)
    retries += 1
    if retries > 1:
        raise AssertionError(f"{what}: {cause}, for the second time in this test program")


# What tests/deploy/launcher.exe says where CreateProcessW failed with ERROR_INTERNAL_ERROR: Wine's
# answer when the new process ended before its start was complete without giving a status
# (NtCreateUserProcess in Wine's dlls/ntdll/unix/process.c), which is before the program's own
# entry point runs. Seen once in a stressed run, starting the check that had run a moment before.
NOT_STARTED_BY_WINE = b"not started 1359"


def launch(launcher: str, line: str, **how) -> fx.Ran:
    """Runs one command line through the launcher (fx.run_line, with how): a program that Wine
    could not start (NOT_STARTED_BY_WINE) is named and started once more, and so is the launcher
    where it ended without a result on Wine's word (take_again)."""

    def run() -> fx.Ran:
        try:
            return fx.run_line(launcher, line, **how)
        except fx.LauncherFailed as failed:
            # The launcher ends with 0 once it wrote its result, or with 2: another ending came
            # from outside it, and only Wine's word lets it be taken again.
            ran = failed.ran
            take_again(f"the launcher ended with {ran.code} after {ran.seconds:.1f} s and no "
                       f"result for {line}", ran)
            return fx.run_line(launcher, line, **how)

    return once_more_if(lambda ran: ran.code is None and ran.err == NOT_STARTED_BY_WINE, run,
                        lambda ran: f"{line} was not started",
                        "CreateProcessW failed with 1359 (ERROR_INTERNAL_ERROR), Wine's answer "
                        "where the new process ended before its start was complete")


def check_report(check: str, cwd=None) -> Report:
    """Runs the check program's report in the Linux folder cwd (the exe's) and reads it.

    The check writes an answer, to standard output or standard error, every time it runs: a run
    that wrote nothing to its standard output, and nothing to standard error but Wine's word,
    ended outside the program (take_again)."""
    ran = once_more_if(lambda ran: not ran.out and (not ran.err or wine_ended(ran)),
                       lambda: fx.run_program(check, timeout=HANG_LIMIT, cwd=cwd),
                       lambda ran: f"the check ended with {ran.code} after {ran.seconds:.1f} s "
                       "and wrote nothing of its own, which it never does")
    if ran.err:
        raise AssertionError(f"the check wrote to standard error: {ran.err!r}")
    text = ran.out.decode("latin-1")  # ANSI bytes; any byte reads as some character
    # Wine maps the Linux root to drive Z:, so a program started from a folder outside the
    # prefix's drive C: runs in that folder on Z:.
    cwd_windows = (fx.windows_path(pathlib.Path(cwd)) if cwd is not None
                   else "Z:" + os.getcwd().replace("/", "\\"))
    present, could_not_look, relative = set(), set(), {}
    # The words are the check's English ones (EnglishTexts in check/texts.cpp, which names this
    # reader beside them); each line starts with the version's name.
    for line in text.split("\r\n")[:-1]:
        name, _, finding = line.partition(": ")
        if name not in VERSION_OF_NAME:
            raise AssertionError(f"the check's report line {line!r} names no version it knows")
        version = VERSION_OF_NAME[name]
        if finding.startswith("present: "):
            # Each file is quoted; no Windows path holds a quote.
            present |= {comparable(quoted, cwd_windows)
                        for quoted in finding[len("present: "):].split('"')[1::2]}
        elif finding.startswith("could not look: "):
            could_not_look.add(version)
            named = RELATIVE_REASON.fullmatch(finding[len("could not look: "):])
            if named:
                relative[version] = comparable(named.group(1), cwd_windows)
    return Report(ran.code, present, could_not_look, relative, text)


# The exit codes the uninstaller gives: 0, and 255 where it stops on a file it could not handle.
EXE_CODES = (0, 255)


def uninstall(exe: str, cwd=None) -> tuple[int, float]:
    """Runs the uninstaller once in the Linux folder cwd; answers its exit code and time. A run
    that ends with a code the uninstaller never gives ended outside it (take_again); the exe is
    then run once more, which deletes nothing a whole run would not have."""
    ran = once_more_if(lambda ran: ran.code not in EXE_CODES,
                       lambda: fx.run_program(exe, timeout=HANG_LIMIT, cwd=cwd),
                       lambda ran: f"the exe ended with {ran.code} after {ran.seconds:.1f} s, a "
                       "code it never gives")
    return ran.code, ran.seconds


def expected_code(report: Report) -> int:
    return 2 if report.could_not_look else 1 if report.present else 0


def run_with_oracle(exe: str, check: str, folders, cwd=None) -> tuple[int, float, Report]:
    """Runs the exe between two reports of the check program, which must agree with what it did to
    the files under folders: before, the check names every file the exe then deletes, and those it
    cannot delete; after, exactly those that stayed, with exit 1 if there are any and 0 if not. A
    version the check could not look at is one the exe deletes nothing for, but for a relative
    derived path, which the check quotes and the exe resolves against the folder it runs in: there
    the exe may delete the one file that path names from its folder, cwd, and nothing else. The
    check says the same after as before, and exits 2. Answers the exe's exit code and time and the
    report before the run; raises AssertionError with both reports when they disagree."""
    def files() -> set[str]:
        return {path.casefold() for folder in folders for path in fx.files_under(folder)}

    files_before = files()
    before = check_report(check, cwd)
    code, seconds = uninstall(exe, cwd)
    deleted = files_before - files()
    after = check_report(check, cwd)

    def disagree(what: str) -> None:
        raise AssertionError(f"the check disagrees with the run: {what}\n"
                             f"deleted: {sorted(deleted)}\n"
                             f"check before (exit {before.code}):\n{before.text}"
                             f"check after (exit {after.code}):\n{after.text}")

    accounted = before.present | set(before.relative.values())
    if not deleted <= accounted:
        disagree(f"deleted, not named before: {sorted(deleted - accounted)}")
    if after.present != before.present - deleted:
        disagree("named after: other files than those that stayed")
    if (after.could_not_look, after.relative) != (before.could_not_look, before.relative):
        disagree("the versions it could not look at changed")
    if (before.code, after.code) != (expected_code(before), expected_code(after)):
        disagree("exit codes that do not match the reports")
    return code, seconds, before


def main(*names: str, exe: str | None = None) -> None:
    """Takes the exe (unless given) and then a value for each name off the command line, ends the
    program as skipped where this build cannot run under Wine here, makes the fixture write where
    the exe reads, and runs the test cases."""
    ExeTest.exe = exe if exe is not None else sys.argv.pop(1)
    ExeTest.args = {name: sys.argv.pop(1) for name in names}
    fx.skip_if_no_wine()
    fx.target(ExeTest.exe)
    result = unittest.main(verbosity=2, exit=False).result
    if CHOSEN_CASE and ExeTest.cases_run == 0:
        print(f"no table of cases here has a case named {CHOSEN_CASE!r}", file=sys.stderr)
        sys.exit(1)
    sys.exit(0 if result.wasSuccessful() else 1)
