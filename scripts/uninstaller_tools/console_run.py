"""A program run in a console under Wine as a person meets it: started on a double-click (a console
of its own), from a shell (a console it shares), or with its output or input redirected; through
tests/e2e/console_host.exe, which reads back what the console shows and presses keys in it.

Any process attached to a console is one more in its process list, and a program that asks for a
key only when it is alone in its console would see the host that looks and decide otherwise. So
in a console of its own the host looks only once the program waits for console input, which
Wine's console host (conhost.exe) says on its trace channel: "pending read", where a program asked
for input records and none was there. Every Wine process started meanwhile writes its traces to
the host's standard error, which this module reads while the host runs.
"""

import dataclasses
import os
import pathlib
import subprocess
import tempfile
import time

from uninstaller_tools import process_tree
from uninstaller_tools import wine_fixture as fx

# conhost's trace line where a program waits for console input (programs/conhost/conhost.c, the
# same in Wine 8 and Wine 10).
PENDING_READ = b"trace:console:console_input_ioctl pending read"
# Where the host finds its command line and leaves its results, inside the prefix.
FOLDER = r"C:\console_run"


@dataclasses.dataclass
class ConsoleRun:
    """How one run went, as console_host.exe tells it (see its text)."""
    looked: str  # "yes", "no" (never attached), or "ended-first"
    running: bool | None  # whether the program was still running when the host looked
    console_cp: int | None  # the console's output code page, where the host looked
    after: dict[str, str]  # each key but the last: "running" or "ended" after it
    code: int | None  # the exit code; None where it did not end in time and was ended
    screen: str | None  # what the console showed when the host looked
    screen_end: str | None  # and once the program had ended
    waited_for_input: bool  # conhost saw the program wait for console input
    seconds: float
    result: str  # result.txt, whole
    traces: bytes  # Wine's traces on the host's standard error

    def describe(self) -> str:
        return (f"host result: {self.result!r}; waited for input: {self.waited_for_input}; "
                f"screen: {self.screen!r}; screen at the end: {self.screen_end!r}")


def _text(path: pathlib.Path) -> str | None:
    return path.read_bytes().decode("utf-16-le") if path.exists() else None


def read_from(file, offset: int) -> bytes:
    """What file holds from offset to its end, read without moving its offset."""
    chunks = []
    while chunk := os.pread(file.fileno(), 1 << 20, offset):
        chunks.append(chunk)
        offset += len(chunk)
    return b"".join(chunks)


def run(host: str, mode: str, command_line: str, *, keys: tuple[str, ...] = (),
        stdout: str | None = None, stdin: str | None = None, look: bool = True,
        env: dict[str, str] | None = None, limit: float = 60.0, settle: float = 1.0,
        before_keys=None, traces_to: str | None = None,
        buffer: tuple[int, int] | None = (240, 100)) -> ConsoleRun:
    """Runs command_line (a Windows command line) through the host in mode "own" or "shared".
    keys: the events the host writes to the console's input once it has looked ("up", "shift",
    "down"). stdout, stdin: Windows paths of files that stand for those handles. look: False
    makes the host never attach (a program that must end by itself, alone in its console).
    env: variables for every Wine process of the run. limit: each of the host's waits, in
    seconds; settle: how long the program must go on running after each key but the last.
    before_keys(folder): called once the host has looked and before it presses the keys (it
    waits for that), with the Linux folder that holds screen.txt. traces_to: the file that keeps
    Wine's traces (a relay trace, say); by default a temporary one. buffer: the console's
    columns and rows, wide enough by default that no line wraps and each row read back is one
    line; None leaves the console's own settings."""
    folder = fx.host_path(FOLDER)
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    (folder / "command.txt").write_bytes(command_line.encode("utf-8"))
    args = [os.path.abspath(host), mode, FOLDER + r"\command.txt", FOLDER,
            "--limit", str(int(limit * 1000)), "--settle", str(int(settle * 1000))]
    waits = mode == "own" and look
    if waits:
        args += ["--attach-after", FOLDER + r"\look"]
    elif mode == "own":
        args.append("--no-look")
    if keys:
        args += ["--keys", ",".join(keys)]
    if buffer:
        args += ["--buffer", str(buffer[0]), str(buffer[1])]
    if before_keys:
        args += ["--key-after", FOLDER + r"\press"]
    if stdout:
        args += ["--stdout", stdout]
    if stdin:
        args += ["--stdin", stdin]
    variables = dict(os.environ, **(env or {}))
    variables["WINEDEBUG"] = variables.get("WINEDEBUG", "-all") + ",trace+console"
    # The host's own waits end it well within this: each of them has the limit.
    backstop = 4 * limit + 30
    with (open(traces_to, "w+b") if traces_to else tempfile.TemporaryFile()) as traces:
        start = time.monotonic()
        with subprocess.Popen([*fx.LAUNCHER, fx.loader(), *args], stdin=subprocess.DEVNULL,
                              stdout=traces, stderr=traces, env=variables) as proc:
            seen = False
            read = 0  # how far the traces were searched
            gate_open = not waits
            keys_pressed = before_keys is None
            while proc.poll() is None:
                if time.monotonic() - start > backstop:
                    expired = subprocess.TimeoutExpired(args, backstop)
                    expired.snapshot = process_tree.snapshot(proc.pid, fx.this_prefix())
                    proc.kill()
                    proc.wait()
                    raise expired
                if not seen:
                    # Only what was added since the last look, and a line's worth before it. Read
                    # without moving the file's offset: the programs writing the traces share it,
                    # and a seek here would make them write over what they wrote before.
                    added = read_from(traces, max(0, read - len(PENDING_READ)))
                    seen = PENDING_READ in added
                    read = max(0, read - len(PENDING_READ)) + len(added)
                if seen and not gate_open:
                    (folder / "look").write_text("")
                    gate_open = True
                if not keys_pressed and (folder / "screen.txt").exists():
                    keys_pressed = True
                    try:
                        before_keys(folder)
                    finally:
                        # Whatever became of it, the program is let go.
                        (folder / "press").write_text("")
                time.sleep(0.02)
        seconds = time.monotonic() - start
        trace_bytes = read_from(traces, 0)
    result_path = folder / "result.txt"
    result = result_path.read_text("ascii") if result_path.exists() else ""
    if proc.returncode != 0 or not result:
        raise RuntimeError(f"console_host ended with {proc.returncode}: {result!r} "
                           f"{trace_bytes[-2000:]!r}")
    fields = {}
    after = {}
    for line in result.splitlines():
        word, _, value = line.partition(" ")
        if word == "after":
            key, _, state = value.partition(" ")
            after[key] = state
        else:
            fields[word] = value
    if "error" in fields:
        raise RuntimeError(f"console_host could not run {command_line}: {result!r}")
    code = int(fields["exit"]) if "exit" in fields else None
    return ConsoleRun(
        looked=fields.get("looked", ""),
        running=fields["running"] == "yes" if "running" in fields else None,
        console_cp=int(fields["console-cp"]) if "console-cp" in fields else None,
        after=after, code=code, screen=_text(folder / "screen.txt"),
        screen_end=_text(folder / "screen-end.txt"),
        waited_for_input=PENDING_READ in trace_bytes, seconds=seconds, result=result,
        traces=trace_bytes)


def probe(host: str, mode: str, through_cmd: bool = False, folder: str | None = None,
          env: dict[str, str] | None = None, limit: float = 60.0) -> dict[str, str | bytes]:
    """What a program started so is given: the host started in its own place as the program
    ("probe"), directly or through cmd /c; answers its facts (see console_host.cpp), "found"
    holding the ANSI bytes of every path below folder, one per line."""
    facts = FOLDER + "_probe.txt"
    fx.host_path(facts).unlink(missing_ok=True)
    line = f'"{fx.z_path(host)}" probe {facts}' + (f" {folder}" if folder else "")
    ran = run(host, mode, f"cmd /c {line}" if through_cmd else line, look=False, env=env,
              limit=limit)
    if ran.code != 0 or not fx.host_path(facts).exists():
        raise RuntimeError(f"the probe did not tell its facts: {ran.describe()}")
    answer: dict[str, str | bytes] = {"found": b""}
    for line in fx.host_path(facts).read_bytes().split(b"\r\n"):
        word, _, value = line.partition(b" ")
        if word == b"found":
            answer["found"] += value + b"\n"
        elif word:
            answer[word.decode()] = value.decode()
    return answer
