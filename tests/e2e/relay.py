"""Wine's relay trace of one program, as the call-road tests take it: only the calls made through
that program's own import table, every function included, with Wine's heap checking.

Usage: with Relay(file_name, settings_folder): run_traced(...), or run_traced_in_console(...)
"""

import os
import sys

from uninstaller_tools import console_run
from uninstaller_tools import wine_fixture as fx

TIME_LIMIT = 60.0
# What the build says of the programs this test traces (mark_shipped_calls_tests in CMakeLists.txt):
# "hold" where they make the shipped build's calls, "skip:REASON" where they do not (a coverage
# build's programs also make gcov's).
SHIPPED_CALLS = "UNINSTALLER_SHIPPED_CALLS"


def require_shipped_calls() -> None:
    """Ends the test program as skipped where the build says its programs do not make the shipped
    build's calls, and as failed where nothing says which build it is; returns where they do. A
    call-road test calls it before anything else."""
    verdict = os.environ.get(SHIPPED_CALLS)
    if verdict == "hold":
        return
    if verdict is not None and verdict.startswith("skip:"):
        fx.skip(verdict[len("skip:"):])
    sys.exit(f"{SHIPPED_CALLS} is {verdict!r}, neither hold nor skip:REASON: this test holds the "
             "shipped build's calls and must be told whether the programs it traces make them "
             "(CTest sets it; by hand, set it to hold for a build that is not instrumented)")


class Relay:
    """Relay settings for one program. They live in the prefix's registry, and are put back as
    they were afterwards; settings_folder (a C: path) holds the copies meanwhile."""

    KEY = r"HKEY_CURRENT_USER\Software\Wine\Debug"

    def __init__(self, program_file_name: str, settings_folder: str):
        self.program = program_file_name
        self.folder = settings_folder
        self.saved = settings_folder + r"\saved.reg"
        self.ours = settings_folder + r"\relay.reg"

    def __enter__(self):
        assert os.environ.get(SHIPPED_CALLS) == "hold", "require_shipped_calls() was not called"
        fx.remove_tree(self.folder)
        fx.host_path(self.folder).mkdir(parents=True)
        self.had_key = fx.wine("regedit", "/e", self.saved, self.KEY)[0] == 0 and \
            fx.host_path(self.saved).exists()
        text = ("Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n"
                '"RelayFromInclude"="%s"\r\n"RelayFromExclude"=-\r\n'
                '"RelayInclude"=-\r\n"RelayExclude"=-\r\n' % (self.KEY, self.program))
        fx.host_path(self.ours).write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))
        fx.checked_wine("regedit", "/s", self.ours)
        return self

    def __exit__(self, *_):
        fx.wine("reg", "delete", self.KEY, "/f")
        if self.had_key:
            fx.checked_wine("regedit", "/s", self.saved)
        fx.remove_tree(self.folder)


# With the heap checking of every Wine test: a freed block read again holds the filler, and the
# calls that pass it on leave the road.
TRACE = "+pid,+relay,+loaddll,warn+heap"


def run_traced(exe: str, trace_path: str, *args: str, out=None) -> int:
    """Runs exe with args under the relay trace (inside a Relay for it), the trace going to
    trace_path, the program's standard output to the open file out (by default, to the trace
    too); answers the exit code."""
    # A file, not a pipe: processes Wine starts on the way inherit it and may outlive the run.
    with open(trace_path, "ab") as trace:
        trace.truncate(0)
        return fx.run_to(out or trace, os.path.abspath(exe), *args, timeout=TIME_LIMIT,
                         env={"WINEDEBUG": TRACE}, err=trace if out else None)


def run_traced_in_console(host: str, exe: str, trace_path: str, *args: str,
                          keys: tuple[str, ...] = ("down",)) -> console_run.ConsoleRun:
    """Runs exe with args as Explorer starts it, in a console of its own, through the console
    host host (tests/e2e/console_host.exe), under the relay trace (inside a Relay for it), the
    trace going to trace_path; once it waits for console input, keys are pressed in its console.
    Answers how the run went: the exit code, what the console showed."""
    return console_run.run(host, "own", " ".join([f'"{fx.z_path(exe)}"', *args]), keys=keys,
                           env={"WINEDEBUG": TRACE}, limit=TIME_LIMIT, traces_to=trace_path)
