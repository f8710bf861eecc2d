"""The Win32 calls a program makes, read from Wine's relay trace, and a checker that holds them
against an expected road of steps.

Wine writes one "Call dll.Function(args) ret=address" line when a relayed function is entered,
a "Ret  dll.Function() retval=value ret=address" line when it returns, and "Call window proc"
and "Ret  window proc" lines around every message a window procedure receives. The program's
own calls are those whose return address lies inside its image; calls made by system DLLs on
its behalf return elsewhere and are left out, and so are calls a window procedure makes in
tail position (its return address is then the system's).

The checker walks the expected steps and the recorded calls together. Calls that only read
(QUIET) and the messages the system sends may come anywhere and are passed over unless a step
names them; every other call must be the next expected step. So a call that is missing, moved,
added or made with other arguments stops the walk at the step where the road was left.

Two things differ between Wine releases and are read either way:
- Each line starts with the thread's id, and with the process's id before it where the trace was
  asked for it (+pid) or the release writes it anyway. Without process ids, the program's threads
  are the one that loaded it and those whose relayed calls return into its image.
- Wine forwards some exports to another module, and the trace then names the function that runs
  (ntdll.NtdllDefWindowProc_A for user32's DefWindowProcA since Wine 10; ntdll.RtlAllocateHeap for
  kernel32's HeapAlloc). FORWARDED turns each back into the call the program made. Given the
  program's imports, a call that is neither one of them nor a known forward is refused by name,
  so a new forward in a later Wine is reported as such.
"""

import re
from dataclasses import dataclass, field
from typing import Callable, Optional


# --- The trace -------------------------------------------------------------------------------

@dataclass
class Arg:
    value: int
    text: Optional[bytes] = None  # the string Wine printed beside a pointer, if any


@dataclass
class Event:
    kind: str  # "call" or "message"
    name: str  # the function the program called (without its DLL), or the message's name
    dll: str  # the DLL the program imported the function from, as Wine names it
    args: list  # calls: Arg per argument; messages: hwnd, wParam, lParam as Arg
    proc: int = 0  # messages: the window procedure that received it
    result: Optional[int] = None  # calls that returned
    within: Optional[tuple] = None  # (message name, hwnd) being handled by the program, if any
    thread: str = ""
    line: int = 0  # line number in the trace file
    traced: str = ""  # "dll.Function" as the trace named it, where that was a forward


# Exports that Wine forwards to another module, whose function the trace then names:
# (module, function) as traced -> (module, function) as the program imported it. Modules in lower
# case. The exe's imports that Wine 8 and Wine 10 forward, as their DLLs' export tables give them
# for both builds (DefWindowProcA since Wine 10); then three kernel32 functions whose ntdll
# counterparts neither of those releases forwards them to, kept from this map's first version.
FORWARDED = {
    ("ntdll", "RtlAllocateHeap"): ("kernel32", "HeapAlloc"),
    ("ntdll", "RtlReAllocateHeap"): ("kernel32", "HeapReAlloc"),
    ("ntdll", "NtdllDefWindowProc_A"): ("user32", "DefWindowProcA"),
    ("combase", "CoUninitialize"): ("ole32", "CoUninitialize"),
    ("ntdll", "RtlFreeHeap"): ("kernel32", "HeapFree"),
    ("ntdll", "RtlSetLastWin32Error"): ("kernel32", "SetLastError"),
    ("ntdll", "RtlGetLastWin32Error"): ("kernel32", "GetLastError"),
}


class UnknownCall(ValueError):
    """The program made a call that is neither one of its imports nor a known forward."""


def module_name(dll: str) -> str:
    """A DLL's name as the forwarding map keys it: lower case, without ".dll"."""
    dll = dll.lower()
    return dll[:-4] if dll.endswith(".dll") else dll


_CALL = re.compile(r"^Call ([\w.]+?)\.(\w+)\((.*)\) ret=([0-9a-fA-F]+)$")
_RET = re.compile(r"^Ret  ([\w.]+?)\.(\w+)\(\) retval=([0-9a-fA-F]+) ret=([0-9a-fA-F]+)$")
_PROC = re.compile(r"^(Call|Ret ) window proc ([0-9a-fA-F]+) "
                   r"\(hwnd=([0-9a-fA-F]+),msg=([^,]+),wp=([0-9a-fA-F]+),lp=([0-9a-fA-F]+)\)")
_LOADED = re.compile(r'trace:loaddll:\w+ Loaded L"(.*)" at ([0-9a-fA-F]+): native')
# "process:thread:" with +pid (and wherever a release writes it anyway), else "thread:". Wine
# prints each id with at least four hex digits, so no message body reads as an id.
_PREFIX = re.compile(r"^(?:([0-9a-fA-F]{4,}):)?([0-9a-fA-F]{4,}):(.*)$")


def wine_wide_text(text: str) -> str:
    """A text as Wine's debug output prints a wide string, without the quotes."""
    out = []
    for c in text:
        code = ord(c)
        if c in "\\\"":
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif c == "\r":
            out.append("\\r")
        elif c == "\t":
            out.append("\\t")
        elif code < 0x20 or code >= 0x7F:
            out.append("\\%04x" % code)
        else:
            out.append(c)
    return "".join(out)


def _unescape(text: str) -> bytes:
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode("latin-1")
            i += 1
            continue
        n = text[i + 1]
        if n == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out += {"n": b"\n", "r": b"\r", "t": b"\t"}.get(n, n.encode("latin-1"))
            i += 2
    return bytes(out)


def parse_args(text: str) -> list:
    """The arguments of a relay "Call" line: hex numbers, each optionally followed by the string
    it points to."""
    args = []
    i = 0
    while i < len(text):
        m = re.compile(r"[0-9a-fA-F]+").match(text, i)
        if not m:
            raise ValueError(f"unreadable arguments: {text!r}")
        arg = Arg(int(m.group(0), 16))
        i = m.end()
        if text.startswith(' "', i) or text.startswith(' L"', i):
            i = text.index('"', i) + 1
            start = i
            while text[i] != '"':
                i += 2 if text[i] == "\\" else 1
            arg.text = _unescape(text[start:i])
            i += 1
            if text.startswith("...", i):
                i += 3
        args.append(arg)
        if i < len(text):
            if text[i] != ",":
                raise ValueError(f"unreadable arguments: {text!r}")
            i += 1
    return args


@dataclass
class Trace:
    base: int
    size: int
    events: list
    threads: set = field(default_factory=set)


def read_trace(path: str, exe_file_name: str, size: int, imports=None) -> Trace:
    """The program's own calls and the messages its procedures receive, in order. The program's
    process is the one that loaded a native module of this file name; its image base is where
    that module was loaded, wherever that was. imports: the program's (DLL, function) imports;
    with them, a call that is neither one of them nor a known forward raises UnknownCall."""
    wanted = "\\" + wine_wide_text(exe_file_name)
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()

    pid = thread = None
    base = None
    for line in lines:
        m = _PREFIX.match(line)
        if not m:
            continue
        loaded = _LOADED.search(m.group(3))
        if loaded and loaded.group(1).endswith(wanted):
            pid, thread, base = m.group(1), m.group(2), int(loaded.group(2), 16)
            break
    if base is None:
        raise ValueError(f"the trace {path} does not show the program being loaded")

    def own(address: int) -> bool:
        return base <= address < base + size

    if pid is not None:
        def ours(m) -> bool:
            return m.group(1) == pid
    else:
        # No process ids: Wine's thread ids are unique across processes, and only the program's
        # own imports are relayed, so its threads are those that call back into its image.
        program_threads = {thread}
        for line in lines:
            m = _PREFIX.match(line)
            call = m and _CALL.match(m.group(3))
            if call and own(int(call.group(4), 16)):
                program_threads.add(m.group(2))

        def ours(m) -> bool:
            return m.group(1) is None and m.group(2) in program_threads

    imported = None
    if imports is not None:
        imported = {(module_name(dll), name) for dll, name in imports}

    events = []
    threads = set()
    # Per thread: the calls and window procedures entered and not yet returned from.
    stacks: dict = {}
    for number, line in enumerate(lines, 1):
        m = _PREFIX.match(line)
        if not m or not ours(m):
            continue
        thread, body = m.group(2), m.group(3)
        stack = stacks.setdefault(thread, [])

        proc = _PROC.match(body)
        if proc:
            address = int(proc.group(2), 16)
            if proc.group(1) == "Call":
                hwnd = int(proc.group(3), 16)
                if own(address):
                    events.append(Event("message", proc.group(4), "", [
                        Arg(hwnd), Arg(int(proc.group(5), 16)), Arg(int(proc.group(6), 16))],
                        proc=address, within=_within(stack), thread=thread, line=number))
                    threads.add(thread)
                stack.append(("proc", address, (proc.group(4), hwnd) if own(address) else None))
            else:
                _pop(stack, "proc", address)
            continue

        call = _CALL.match(body)
        if call:
            ret = int(call.group(4), 16)
            event = None
            if own(ret):
                # Functions the program looked up with GetProcAddress (and got) are its own
                # calls too, though it does not import them.
                looked_up = {e.args[1].text.decode("latin-1") for e in events
                             if e.name == "GetProcAddress" and e.result and len(e.args) > 1
                             and e.args[1].text is not None}
                event = _program_call(call.group(1), call.group(2), imported, number,
                                      looked_up)
                event.args = parse_args(call.group(3))
                event.within = _within(stack)
                event.thread = thread
                events.append(event)
                threads.add(thread)
            stack.append(("call", (call.group(1), call.group(2), ret), event))
            continue

        returned = _RET.match(body)
        if returned:
            frame = _pop(stack, "call", (returned.group(1), returned.group(2),
                                         int(returned.group(4), 16)))
            if frame is not None and frame[2] is not None:
                frame[2].result = int(returned.group(3), 16)
    return Trace(base, size, events, threads)


def _program_call(dll: str, function: str, imported: Optional[set], number: int,
                  looked_up: frozenset = frozenset()) -> Event:
    """The call the program made, for a relayed call that returns into its image; looked_up
    names the functions it found with GetProcAddress before, which it may call unimported."""
    traced = (module_name(dll), function)
    forward = None if imported is not None and traced in imported else FORWARDED.get(traced)
    made = forward or traced
    if imported is not None and made not in imported and function not in looked_up:
        raise UnknownCall(
            f"line {number}: the program called {dll}.{function}, which it does not import and "
            f"did not look up: Wine forwards one of its imports there; add the pair to FORWARDED "
            f"in call_trace.py")
    event = Event("call", made[1], made[0], [], line=number)
    if forward:
        event.traced = f"{dll}.{function}"
    return event


def _within(stack: list) -> Optional[tuple]:
    for frame in reversed(stack):
        if frame[0] == "proc" and frame[2] is not None:
            return frame[2]
    return None


def _pop(stack: list, kind: str, key) -> Optional[tuple]:
    # Frames are popped up to the matching one: a call that never returned (ExitProcess, or a
    # procedure left by a jump) leaves no line behind.
    for depth in range(len(stack) - 1, -1, -1):
        if stack[depth][0] == kind and stack[depth][1] == key:
            frame = stack[depth]
            del stack[depth:]
            return frame
    return None


# --- The expected road -----------------------------------------------------------------------

ANY = object()


class Var:
    """A value known by name: bound where it first appears, the same value everywhere after."""

    def __init__(self, name: str):
        self.name = name


class Is:
    """A value that satisfies a condition on the value and the names bound so far."""

    def __init__(self, description: str, test: Callable):
        self.description = description
        self.test = test


def low32(value: int) -> int:
    return value & 0xFFFFFFFF


@dataclass
class Step:
    """One expected call (or, with message=True, one message to a procedure of the program).

    function: the function's name, or a dict {32: name, 64: name} where the builds differ.
    args: per argument, a number (compared in its low 32 bits: Wine prints whole registers),
      bytes (the string the argument points to), Var, Is or ANY.
    result: the same kinds; checked against what the call returned.
    within: (message name, Var of the window) the call must be made while handling.
    first: nothing at all may come before it.
    """

    label: str
    function: object
    args: tuple = ()
    result: object = ANY
    within: Optional[tuple] = None
    message: bool = False
    first: bool = False
    number: str = ""

    def name_for(self, bits: int) -> str:
        return self.function[bits] if isinstance(self.function, dict) else self.function


@dataclass
class Allowed:
    """A call the system's own messages bring about, allowed while handling that message."""

    label: str
    function: str
    args: tuple
    within: tuple


@dataclass
class Road:
    steps: list
    quiet: frozenset  # functions that only read: they may come anywhere
    quiet_dlls: frozenset  # libraries whose calls are the runtime's, not steps of the road
    allowed: list = field(default_factory=list)


class LeftTheRoad(AssertionError):
    pass


def describe_value(value: int, bindings: dict) -> str:
    for name, bound in bindings.items():
        if bound == value and value > 0xFFFF:
            return name
    return "%x" % value


def describe_event(event: Event, bindings: dict) -> str:
    def arg(a: Arg) -> str:
        shown = describe_value(a.value, bindings)
        return shown + (" " + repr(a.text)[1:] if a.text is not None else "")

    if event.kind == "message":
        text = "%s to %s (procedure %s, wParam %x, lParam %x)" % (
            event.name, describe_value(event.args[0].value, bindings),
            describe_value(event.proc, bindings), event.args[1].value, event.args[2].value)
        return "-> message " + text
    text = "%s(%s)" % (event.name, ", ".join(arg(a) for a in event.args))
    if event.result is not None:
        text += " -> " + describe_value(event.result, bindings)
    if event.within is not None:
        text += "   [in %s of %s]" % (event.within[0], describe_value(event.within[1], bindings))
    if event.traced:
        text += "   (traced as %s)" % event.traced
    return text


def describe_expected(step: Step, bits: int) -> str:
    def one(expected) -> str:
        if expected is ANY:
            return "any"
        if isinstance(expected, Var):
            return expected.name
        if isinstance(expected, Is):
            return expected.description
        if isinstance(expected, bytes):
            return repr(expected)[1:]
        return "%x" % expected

    if step.message:
        return "message %s to %s (procedure %s)" % (step.function, one(step.args[0]),
                                                  one(step.args[1]))
    text = "%s(%s)" % (step.name_for(bits), ", ".join(one(s) for s in step.args))
    if step.result is not ANY:
        text += " -> " + one(step.result)
    if step.within is not None:
        text += "   [in %s of %s]" % (step.within[0], step.within[1].name)
    return text


def _match_value(expected, actual: Arg, bindings: dict, new: dict) -> Optional[str]:
    """None when the value is what was expected (recording new bindings in new), else why not."""
    if expected is ANY:
        return None
    if isinstance(expected, Var):
        known = new.get(expected.name, bindings.get(expected.name))
        if known is None:
            new[expected.name] = actual.value
            return None
        if known == actual.value:
            return None
        return "%s is %x, here %x" % (expected.name, known, actual.value)
    if isinstance(expected, Is):
        if expected.test(actual.value, {**bindings, **new}):
            return None
        return "%x is not %s" % (actual.value, expected.description)
    if isinstance(expected, bytes):
        if actual.text is None:
            return "no text where %s was expected" % repr(expected)[1:]
        if actual.text == expected:
            return None
        return "%s, not %s" % (repr(actual.text)[1:], repr(expected)[1:])
    if low32(actual.value) == low32(expected):
        return None
    return "%x, not %x" % (low32(actual.value), low32(expected))


def match_step(step: Step, event: Event, bits: int, bindings: dict) -> tuple:
    """(new bindings, None) when the event is the step, else (None, why not); why is None when
    the event is not even the same kind of call."""
    if step.message:
        if event.kind != "message" or event.name != step.function:
            return None, None
        actual = [event.args[0], Arg(event.proc)]
    else:
        if event.kind != "call" or event.name != step.name_for(bits):
            return None, None
        actual = event.args
    if len(actual) < len(step.args):
        return None, "%d arguments, not %d" % (len(actual), len(step.args))
    new: dict = {}
    for position, (expected, arg) in enumerate(zip(step.args, actual), 1):
        why = _match_value(expected, arg, bindings, new)
        if why:
            return None, "argument %d: %s" % (position, why)
    if step.result is not ANY:
        if event.result is None:
            return None, "it did not return"
        why = _match_value(step.result, Arg(event.result), bindings, new)
        if why:
            return None, "result: " + why
    if step.within is not None:
        message, window = step.within
        handle = new.get(window.name, bindings.get(window.name))
        if event.within is None or event.within[0] != message or event.within[1] != handle:
            where = "outside any message" if event.within is None else "in %s of %s" % (
                event.within[0], describe_value(event.within[1], bindings))
            return None, "made %s, not in %s of %s" % (where, message, window.name)
    return new, None


def _allowed(road: Road, event: Event, bindings: dict) -> bool:
    for rule in road.allowed:
        if event.kind != "call" or event.name != rule.function:
            continue
        message, window = rule.within
        if event.within is None or event.within[0] != message or \
                event.within[1] != bindings.get(window.name):
            continue
        if all(_match_value(expected, arg, bindings, {}) is None
               for expected, arg in zip(rule.args, event.args)):
            return True
    return False


def passable(road: Road, event: Event, bindings: dict) -> bool:
    """Whether an event may be passed over when no step names it."""
    return (event.kind == "message" or event.name in road.quiet or
            event.dll.lower() in road.quiet_dlls or _allowed(road, event, bindings))


@dataclass
class Walk:
    bindings: dict  # every name the steps bound, with its value
    matched: list  # per step, the position of the event it matched


def check(road: Road, events: list, bits: int, bindings: Optional[dict] = None,
          context: int = 8) -> Walk:
    """Walks the road over the events, starting from the given names; answers where each step
    was met, or raises LeftTheRoad naming the step where the events left the road, with the
    events around that place."""
    bindings = dict(bindings or {})
    matched = []
    position = 0

    near_miss = None  # a call of the step's function passed over as quiet: (position, why not)

    def fail(step: Optional[Step], at: int, why: str):
        lines = []
        if step is not None:
            lines.append("The run left the road at step %s: %s" % (step.number, step.label))
            lines.append("  expected: " + describe_expected(step, bits))
        else:
            lines.append("The run went on after the last step of the road")
        if at < len(events):
            lines.append("  found:    " + describe_event(events[at], bindings))
        lines.append("  " + why)
        if near_miss is not None:
            lines.append("  passed over at %d: %s (%s)" % (
                near_miss[0], describe_event(events[near_miss[0]], bindings), near_miss[1]))
        lines.append("The program's calls around that place (>> marks it):")
        for i in range(max(0, at - context), min(len(events), at + context + 1)):
            mark = ">>" if i == at else "  "
            lines.append("%s %4d  %s" % (mark, i, describe_event(events[i], bindings)))
        if at >= len(events):
            lines.append(">>       (end of the run)")
        raise LeftTheRoad("\n".join(lines))

    for step in road.steps:
        near_miss = None
        while True:
            if position >= len(events):
                fail(step, position, "the run ended before this step")
            event = events[position]
            new, why = match_step(step, event, bits, bindings)
            if new is not None:
                bindings.update(new)
                matched.append(position)
                position += 1
                break
            if step.first:
                fail(step, position, "nothing may come before this step")
            if passable(road, event, bindings):
                if why is not None and near_miss is None:
                    near_miss = (position, why)
                position += 1
                continue
            fail(step, position, why or "this call is not on the road here")
    for at in range(position, len(events)):
        if not passable(road, events[at], bindings):
            fail(None, at, "this call is not on the road")
    return Walk(bindings, matched)
