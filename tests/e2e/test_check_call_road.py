"""End to end: the Win32 calls the check program itself makes, in each of its modes.

The check runs under Wine's relay trace once per mode, against installations where it finds
files and against installations where it cannot look at a version. Of the calls made through its
own import table, those whose return address lies inside its image are held to the rules below
(RULES), which show from outside what the check promises:
- its first calls keep the DLL search to the system folder: kernel32's handle, the lookup of
  SetDefaultDllDirectories in it, and that call with LOAD_LIBRARY_SEARCH_SYSTEM32; none of the
  three comes again;
- it calls nothing that changes a file or the registry: only the functions on its list, the
  registry opened for reading, and its writes go to the standard output and error handles it was
  given, a console write only to one that is a console's;
- its conversions are between UTF-16 and the system's ANSI code page, and nothing else;
- standard input is asked for, the console's processes counted and its input read only in a run
  without any argument (the wait for a key after a double-click), the input only on standard
  input and only once the console was found to be the check's own;
- every file call runs inside the error-mode guard, which is put back after each call, so the
  process leaves with the error mode it came with;
- every key it opened and every search it started is closed before the next one and before the
  end;
- a mode that does not look (usage, a refused switch) makes no registry or file call at all;
- the process ends with the exit code the mode's answer calls for.
The rules are only as good as their ability to fail: each is shown to fail on the recorded calls
with a close taken out, a guard's restore taken out, a deletion put in, a key opened for writing,
a console write to a handle that is not a console's standard output, a conversion with another
code page, standard input asked for or its input read in a run with an argument, and the input
read before the console was counted; and the wait's own road, put in where it may be, keeps them.

Each mode is started as the row's `how` says. REDIRECTED: under Wine's relay trace with standard
output to a file (run_traced). OWN_CONSOLE, a double-click's start: in a console of the check's
own, through the console host (tests/e2e/console_host.exe), which presses a key once the check
waits for one (run_traced_in_console). A row of a kind RUNNERS has no runner for is reported as
skipped. A double-click's road must end in the wait (a read of standard input) and keep the same
rules; with an argument, in a console of its own all the same, it must not wait.

The check links no C runtime start-up, so every call inside its image is its own; the library
functions it imports from msvcrt (memchr and the like) are passed over as the runtime's.

Usage: WINEPREFIX=... python3 test_check_call_road.py PATH_TO_CHECK OUTPUT_FOLDER
    PATH_TO_CONSOLE_HOST
The trace of each mode is left in OUTPUT_FOLDER/check_call_road_<mode>.txt.
"""

import dataclasses
import os
import tempfile

from uninstaller_tools import e2e, footprint, pe
from uninstaller_tools import wine_fixture as fx
from call_trace import Arg, Event, read_trace
from relay import Relay, require_shipped_calls, run_traced, run_traced_in_console

ROOT = r"C:\check_call_road"
SETTINGS = r"C:\check_call_road_settings"


def files_left() -> None:
    """Plug-in files of 9.0 (plain) and 12.0 (read-only) left, 13.0 installed without one."""
    fx.plant(fx.install("9.0", ROOT + r"\Corel9"))
    fx.plant(fx.install("12.0", ROOT + r"\Corel12"), attributes="R")
    fx.install("13.0", ROOT + r"\Corel13")


def plain_files_left() -> None:
    """Plug-in files of 9.0 and 13.0 left, both plain: files a later run deletes."""
    fx.plant(fx.install("9.0", ROOT + r"\Corel9"))
    fx.plant(fx.install("13.0", ROOT + r"\Corel13"))


def none_left() -> None:
    """9.0 and 13.0 installed, neither with its plug-in file."""
    fx.install("9.0", ROOT + r"\Corel9")
    fx.install("13.0", ROOT + r"\Corel13")


def a_failed_look() -> None:
    """9.0's file left, and 13.0's value too short to name a folder."""
    fx.plant(fx.install("9.0", ROOT + r"\Corel9"))
    fx.set_value("13.0", "REG_SZ", r"C:\ab")


# How a mode is started: with its output redirected to a file, or as Explorer starts it on a
# double-click, in a console of its own.
REDIRECTED = "redirected"
OWN_CONSOLE = "own console"


@dataclasses.dataclass
class Mode:
    """One way the check is started: its name, its arguments, the installations it looks at, the
    exit code its answer calls for, whether it looks at all, and how it is started."""
    name: str
    args: tuple
    installations: object
    exit_code: int
    looks: bool
    how: str = REDIRECTED


# Another switch is another row.
MODES = [
    Mode("report", (), files_left, 1, True),
    Mode("report that could not look", (), a_failed_look, 2, True),
    Mode("detection", ("/detect",), files_left, 0, True),
    Mode("detection that could not look", ("/detect",), a_failed_look, 2, True),
    Mode("returncode, a file left by design", ("/returncode",), files_left, 1, True),
    Mode("returncode, files a later run deletes", ("/returncode",), plain_files_left, 1618, True),
    Mode("removed, files left", ("/removed",), files_left, 0, True),
    Mode("removed, none left", ("/removed",), none_left, 0, True),
    Mode("removed beside another switch", ("/removed", "/?"), files_left, 0, False),
    Mode("usage", ("/?",), files_left, 0, False),
    Mode("unknown switch", ("/nosuch",), files_left, 2, False),
    Mode("two switches that ask for different answers", ("/detect", "/returncode"), files_left, 2,
         False),
    Mode("double-click", (), files_left, 1, True, OWN_CONSOLE),
    Mode("double-click that could not look", (), a_failed_look, 2, True, OWN_CONSOLE),
    Mode("detection in a console of its own", ("/detect",), files_left, 0, True, OWN_CONSOLE),
]

HKEY_LOCAL_MACHINE = 0x80000002
# What a key may be opened for: KEY_READ, and the registry view flags.
KEY_READ = 0x20019
KEY_VIEWS = 0x0300
SEM_GUARD = 0x8001  # SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX
STD_OUTPUTS = {0xFFFFFFF5, 0xFFFFFFF4}  # STD_OUTPUT_HANDLE, STD_ERROR_HANDLE
STD_INPUT = 0xFFFFFFF6  # STD_INPUT_HANDLE
INVALID = 0xFFFFFFFF  # INVALID_HANDLE_VALUE, in its low 32 bits on both builds
CP_ACP = 0
GUARDED = {"FindFirstFileA", "FindNextFileA", "FindClose"}
# Every function the check may call: none changes a file or the registry. (WriteFile and
# WriteConsoleW write, and only to the standard handles GetStdHandle gave.)
ALLOWED = {
    "GetCommandLineA", "RegOpenKeyExA", "RegQueryValueExA", "RegCloseKey", "SetErrorMode",
    "SetLastError", "GetLastError", "FindFirstFileA", "FindNextFileA", "FindClose",
    "GetStdHandle", "WriteFile", "ExitProcess", "GetUserDefaultUILanguage", "GetConsoleMode",
    "WriteConsoleW", "GetConsoleProcessList", "ReadConsoleInputW", "MultiByteToWideChar",
    "WideCharToMultiByte",
}
# The entry's first calls, in this order (the stand-in for older systems, SetDllDirectoryW, is never
# looked up where kernel32 has SetDefaultDllDirectories, as every Wine the tests run on has).
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
DLL_SEARCH = ("GetModuleHandleA", "GetProcAddress", "SetDefaultDllDirectories")
LOOKING = {"RegOpenKeyExA", "RegQueryValueExA", "RegCloseKey"} | GUARDED
# The wait for a key, which only a run without arguments may take.
WAITING = {"GetConsoleProcessList", "ReadConsoleInputW"}
RUNTIME_DLLS = {"msvcrt", "ucrtbase"}


class Broken(AssertionError):
    """The check's calls broke a rule; the message names the call, by its place in the trace."""


def low32(value: int) -> int:
    return value & 0xFFFFFFFF


def describe(event: Event) -> str:
    args = ", ".join("%x" % a.value + (f" {a.text!r}" if a.text is not None else "")
                     for a in event.args)
    result = "" if event.result is None else " -> %x" % event.result
    return f"{event.name}({args}){result} (trace line {event.line})"


def hold_to_rules(calls: list, looks: bool, exit_code: int, any_argument: bool) -> None:
    """Raises Broken at the first call that breaks a rule (see the module's text)."""
    first = calls[:len(DLL_SEARCH)]
    if ([c.name for c in first] != list(DLL_SEARCH) or first[0].args[0].text != b"kernel32.dll"
            or low32(first[1].args[0].value) != low32(first[0].result)
            or first[1].args[1].text != b"SetDefaultDllDirectories" or not first[1].result
            or low32(first[2].args[0].value) != LOAD_LIBRARY_SEARCH_SYSTEM32
            or not first[2].result):
        raise Broken("the first calls do not keep the DLL search to the system folder: "
                     + "; ".join(describe(c) for c in first))
    calls = calls[len(DLL_SEARCH):]
    std_handles = set()  # standard output's and standard error's
    input_handles = set()  # standard input's
    console_handles = set()  # those GetConsoleMode succeeded on
    console_its_own = False  # GetConsoleProcessList answered 1
    open_key = None  # (the open call, the handle its queries used)
    open_search = None  # (the call that started it, its handle)
    for at, call in enumerate(calls):
        where = f"call {at + 1 + len(DLL_SEARCH)}: {describe(call)}"
        if call.name not in ALLOWED:
            raise Broken(f"{where}: not on the check's list of calls that change nothing")
        if not looks and call.name in LOOKING:
            raise Broken(f"{where}: this mode answers without looking")
        if call.name == "RegOpenKeyExA":
            access = low32(call.args[3].value)
            if access & ~(KEY_READ | KEY_VIEWS):
                raise Broken(f"{where}: opened for more than reading (access %x)" % access)
            if open_key is not None:
                raise Broken(f"{where}: the key opened by {describe(open_key[0])} is still open")
            if call.result == 0:
                open_key = (call, None)
        elif call.name in ("RegQueryValueExA", "RegCloseKey"):
            key = low32(call.args[0].value)
            if open_key is None:
                raise Broken(f"{where}: no key is open")
            if open_key[1] is not None and open_key[1] != key:
                raise Broken(f"{where}: not the key opened by {describe(open_key[0])}")
            open_key = None if call.name == "RegCloseKey" else (open_key[0], key)
        elif call.name in GUARDED:
            # Inside the guard: the mode set and the last error cleared just before, the last
            # error read and the previous mode put back just after.
            before, after = calls[at - 2:at], calls[at + 1:at + 3]
            if (len(before) < 2 or [c.name for c in before] != ["SetErrorMode", "SetLastError"]
                    or low32(before[0].args[0].value) != SEM_GUARD
                    or low32(before[1].args[0].value) != 0):
                raise Broken(f"{where}: not inside the error-mode guard")
            if (len(after) < 2 or [c.name for c in after] != ["GetLastError", "SetErrorMode"]
                    or low32(after[1].args[0].value) != low32(before[0].result)):
                raise Broken(f"{where}: the error mode was not put back after it")
            handle = low32(call.result) if call.name == "FindFirstFileA" else \
                low32(call.args[0].value)
            if call.name == "FindFirstFileA":
                if open_search is not None:
                    raise Broken(f"{where}: the search started by {describe(open_search[0])} "
                                 "is still open")
                if handle != INVALID:
                    open_search = (call, handle)
            elif open_search is None or open_search[1] != handle:
                raise Broken(f"{where}: no search of that handle is open")
            elif call.name == "FindClose":
                open_search = None
        elif call.name == "SetErrorMode":
            # Only the guard's own pair, two calls before and two after the call it guards (which
            # the branch above holds to its place).
            opens = at + 2 < len(calls) and calls[at + 2].name in GUARDED
            closes = at >= 2 and calls[at - 2].name in GUARDED
            if not (opens or closes):
                raise Broken(f"{where}: the error mode changed outside a guarded call")
        elif call.name == "GetStdHandle":
            which = low32(call.args[0].value)
            if which == STD_INPUT:
                if any_argument:
                    raise Broken(f"{where}: standard input asked for in a run with an argument")
                input_handles.add(low32(call.result))
            elif which in STD_OUTPUTS:
                std_handles.add(low32(call.result))
            else:
                raise Broken(f"{where}: not a standard handle")
        elif call.name == "GetConsoleMode":
            handle = low32(call.args[0].value)
            if handle not in std_handles | input_handles:
                raise Broken(f"{where}: asks about a handle that is not a standard one")
            if call.result:
                console_handles.add(handle)
        elif call.name == "WriteFile":
            if low32(call.args[0].value) not in std_handles:
                raise Broken(f"{where}: writes to a handle that is not standard output or error")
        elif call.name == "WriteConsoleW":
            handle = low32(call.args[0].value)
            if handle not in std_handles:
                raise Broken(f"{where}: writes to a handle that is not standard output or error")
            if handle not in console_handles:
                raise Broken(f"{where}: a console write to a handle not found to be a console's")
        elif call.name in ("MultiByteToWideChar", "WideCharToMultiByte"):
            if low32(call.args[0].value) != CP_ACP:
                raise Broken(f"{where}: converts with another code page than the ANSI one")
        elif call.name in WAITING:
            if any_argument:
                raise Broken(f"{where}: waits for a key in a run with an argument")
            if call.name == "GetConsoleProcessList":
                console_its_own = call.result == 1
            elif low32(call.args[0].value) not in input_handles & console_handles:
                raise Broken(f"{where}: reads input that is not the console's standard input")
            elif not console_its_own:
                raise Broken(f"{where}: reads the console's input before it was found to be the "
                             "check's own")
        elif call.name == "ExitProcess":
            if open_key is not None:
                raise Broken(f"{where}: ends with the key opened by {describe(open_key[0])} open")
            if open_search is not None:
                raise Broken(f"{where}: ends with the search started by "
                             f"{describe(open_search[0])} open")
            if low32(call.args[0].value) != exit_code:
                raise Broken(f"{where}: ends with another exit code than {exit_code}")
            if at != len(calls) - 1:
                raise Broken(f"{where}: calls follow the end of the process")
            return
    raise Broken("the process did not end with ExitProcess")


@dataclasses.dataclass
class Traced:
    exit_code: int
    out: bytes
    calls: list
    threads: set
    path: str


def run_redirected(exe: str, path: str, *args: str) -> tuple[int, bytes]:
    """Runs the check under the relay trace (to path) with its output to a file; answers its exit
    code and its output."""
    with tempfile.TemporaryFile() as out:
        code = run_traced(exe, path, *args, out=out)
        out.seek(0)
        return code, out.read()


def run_in_own_console(exe: str, path: str, *args: str) -> tuple[int | None, bytes]:
    """Runs the check under the relay trace (to path) as a double-click starts it, a key pressed
    once it waits for one; answers its exit code (None where it did not end) and what its console
    showed, with how the run went."""
    ran = run_traced_in_console(CheckCallRoad.args["host"], exe, path, *args)
    return ran.code, ran.describe().encode("utf-8")


# How each kind of start is made: (exe, trace path, *args) -> (exit code, output).
RUNNERS = {REDIRECTED: run_redirected, OWN_CONSOLE: run_in_own_console}


class CheckCallRoad(e2e.ExeTest):
    @classmethod
    def setUpClass(cls):
        cls.bits = pe.bits(cls.exe)
        image = pe.load(cls.exe, headers_only=False)
        cls.traced = {}
        for mode in MODES:
            if mode.how not in RUNNERS:
                continue
            fx.reset(ROOT)
            mode.installations()
            path = os.path.join(cls.args["output"],
                                "check_call_road_" + mode.name.replace(" ", "_") + ".txt")
            try:
                with Relay(os.path.basename(cls.exe), SETTINGS):
                    code, answer = RUNNERS[mode.how](cls.exe, path, *mode.args)
            finally:
                fx.reset(ROOT)
            trace = read_trace(path, os.path.basename(cls.exe), pe.image_size(cls.exe),
                               footprint.imports(image))
            calls = [e for e in trace.events if e.kind == "call" and e.dll not in RUNTIME_DLLS]
            cls.traced[mode.name] = Traced(code, answer, calls, trace.threads, path)

    def test_each_mode_keeps_to_the_rules(self):
        for mode in MODES:
            with self.subTest(mode.name):
                if mode.how not in RUNNERS:
                    self.skipTest(f"no runner here starts the check as {mode.how!r}")
                traced = self.traced[mode.name]
                # Wine hands Linux the low 8 bits of the exit code; ExitProcess shows it whole,
                # and so does the console host.
                self.assertEqual(traced.exit_code, mode.exit_code if mode.how == OWN_CONSOLE
                                 else mode.exit_code & 0xFF, traced.out)
                self.assertEqual(len(traced.threads), 1, "the program runs on one thread")
                names = [c.name for c in traced.calls]
                if mode.looks:
                    self.assertIn("FindFirstFileA", names,
                                  "a look that searched nothing shows nothing")
                # A double-click's run ends in the wait; no other run waits.
                self.assertEqual("ReadConsoleInputW" in names,
                                 mode.how == OWN_CONSOLE and not mode.args, names)
                try:
                    hold_to_rules(traced.calls, mode.looks, mode.exit_code, bool(mode.args))
                except Broken as broken:
                    self.fail(f"{broken}\nThe whole trace: {traced.path}")

    def test_every_rule_can_fail(self):
        # Each mode's recorded calls, changed in one place, must break a rule.
        deletion = Event("call", "DeleteFileA", "kernel32", [Arg(0, b"C:\\x")], result=1)
        for mode in MODES:
            if mode.name not in self.traced:
                continue
            calls = self.traced[mode.name].calls
            changed = []
            for at, call in enumerate(calls):
                if call.name in ("RegCloseKey", "FindClose"):
                    changed.append((f"{call.name} at {at + 1} taken out",
                                    calls[:at] + calls[at + 1:]))
                if call.name == "SetErrorMode" and low32(call.args[0].value) != SEM_GUARD:
                    changed.append((f"the error mode's restore at {at + 1} taken out",
                                    calls[:at] + calls[at + 1:]))
                if call.name == "RegOpenKeyExA":
                    writing = dataclasses.replace(call, args=call.args[:3] + [Arg(0x20006)]
                                                  + call.args[4:])
                    changed.append((f"the key at {at + 1} opened for writing",
                                    calls[:at] + [writing] + calls[at + 1:]))
            changed.append(("a deletion before the end", calls[:-1] + [deletion] + calls[-1:]))
            # The DLL search's calls: one taken out, or one made again later.
            for at in range(len(DLL_SEARCH)):
                changed.append((f"the DLL search's call {at + 1} taken out",
                                calls[:at] + calls[at + 1:]))
                changed.append((f"the DLL search's call {at + 1} made again before the end",
                                calls[:-1] + [calls[at]] + calls[-1:]))
            if mode.looks:
                self.assertGreater(len(changed), 3, f"{mode.name}: too little to change")
            for what, calls_changed in changed:
                with self.subTest(mode.name, change=what):
                    with self.assertRaises(Broken):
                        hold_to_rules(calls_changed, mode.looks, mode.exit_code, bool(mode.args))

    def test_every_console_rule_can_fail_and_the_wait_keeps_them(self):
        # The recorded runs are redirected: the console's calls are put in by hand before the end,
        # each breaking one rule, which must be the one named; and the wait's whole road, which a
        # run without arguments may take.
        stdin, other = 0x5A5A, 0x7777

        def call(name, *args, result=1):
            return Event("call", name, "kernel32", [Arg(a) for a in args], result=result)

        ask_input = call("GetStdHandle", STD_INPUT, result=stdin)
        input_is_console = call("GetConsoleMode", stdin, 0)
        own = call("GetConsoleProcessList", 0, 2, result=1)
        shared = call("GetConsoleProcessList", 0, 2, result=2)
        read = call("ReadConsoleInputW", stdin, 0, 8, 0)
        for mode in MODES:
            # Runs with their output redirected: a double-click's own road is changed by
            # test_a_double_clicks_road_changed_in_one_place_breaks_a_rule.
            if mode.name not in self.traced or mode.how != REDIRECTED:
                continue
            calls = self.traced[mode.name].calls
            # Standard output as this run was given it, where it asked for it.
            out = next((low32(c.result) for c in calls if c.name == "GetStdHandle"
                        and low32(c.args[0].value) == 0xFFFFFFF5), None)
            changes = [("a conversion with the OEM code page", [call("MultiByteToWideChar", 1, 0)],
                        "another code page")]
            if out is not None:
                out_is_console = call("GetConsoleMode", out, 0)
                write = call("WriteConsoleW", out, 0, 36, 0, 0)
                changes += [
                    ("a console write to a handle not found to be a console's", [write],
                     "not found to be a console's"),
                    ("a console write to another handle",
                     [out_is_console, call("WriteConsoleW", other, 0, 36, 0, 0)],
                     "not standard output or error"),
                ]
            if mode.args:
                changes += [
                    ("standard input asked for", [ask_input], "input asked for in a run with an"),
                    ("the console's processes counted", [own], "waits for a key in a run with an"),
                    ("the console's input read", [read], "waits for a key in a run with an"),
                ]
            else:
                self.assertIsNotNone(out, f"{mode.name}: its report asked for no standard output")
                changes += [
                    ("the console's input read on standard output",
                     [out_is_console, own, call("ReadConsoleInputW", out, 0, 8, 0)],
                     "not the console's standard input"),
                    ("the input read before the console was counted",
                     [ask_input, input_is_console, read], "before it was found"),
                    ("the input read in a shell's console",
                     [ask_input, input_is_console, shared, read], "before it was found"),
                ]
                with self.subTest(mode.name, change="the wait's road"):
                    wait = [out_is_console, write, ask_input, input_is_console, own, read]
                    hold_to_rules(calls[:-1] + wait + calls[-1:], mode.looks, mode.exit_code,
                                  False)
            for what, inserted, named in changes:
                with self.subTest(mode.name, change=what):
                    with self.assertRaisesRegex(Broken, named):
                        hold_to_rules(calls[:-1] + inserted + calls[-1:], mode.looks,
                                      mode.exit_code, bool(mode.args))

    def test_a_double_clicks_road_changed_in_one_place_breaks_a_rule(self):
        # The road recorded in a console of the check's own, changed where the wait's rules look:
        # each change must break the rule named.
        for mode in MODES:
            if mode.how != OWN_CONSOLE or mode.name not in self.traced:
                continue
            calls = self.traced[mode.name].calls
            names = [c.name for c in calls]
            if mode.args:
                # With an argument it does not wait, and a read put in before its end is refused.
                read = Event("call", "ReadConsoleInputW", "kernel32", [Arg(0)] * 4, result=1)
                changes = [("the console's input read", calls[:-1] + [read] + calls[-1:],
                            "waits for a key in a run with an argument")]
            else:
                out = next(low32(c.result) for c in calls if c.name == "GetStdHandle"
                           and low32(c.args[0].value) == 0xFFFFFFF5)
                counted = names.index("GetConsoleProcessList")

                def with_reads_on(handle):
                    return [dataclasses.replace(c, args=[Arg(handle)] + c.args[1:])
                            if c.name == "ReadConsoleInputW" else c for c in calls]

                changes = [
                    ("the console's processes not counted",
                     calls[:counted] + calls[counted + 1:], "before it was found"),
                    ("a shell's console",
                     calls[:counted] + [dataclasses.replace(calls[counted], result=2)]
                     + calls[counted + 1:], "before it was found"),
                    ("the input read on standard output", with_reads_on(out),
                     "not the console's standard input"),
                    ("standard output not asked whether it is a console's",
                     [c for c in calls if not (c.name == "GetConsoleMode"
                                               and low32(c.args[0].value) == out)],
                     "not found to be a console's"),
                ]
            for what, calls_changed, named in changes:
                with self.subTest(mode.name, change=what):
                    with self.assertRaisesRegex(Broken, named):
                        hold_to_rules(calls_changed, mode.looks, mode.exit_code, bool(mode.args))


if __name__ == "__main__":
    require_shipped_calls()
    e2e.main("output", "host")
