"""What Linux processes are doing at one moment, read from /proc: for a run that did not end, the
evidence of where it waits (a thread asleep in a futex, a process spinning, one that ended but was
never reaped) before it is stopped and that evidence is gone."""

import os
import pathlib
import subprocess


def _read(path: pathlib.Path) -> str:
    try:
        return path.read_text(errors="replace").strip()
    except OSError:
        return ""


def _stat(path: pathlib.Path) -> tuple[str, str, int]:
    """Name, state letter and parent of the process or thread whose /proc folder is path."""
    text = _read(path / "stat")
    # The name sits in parentheses and may itself hold blanks or parentheses.
    name, rest = text[text.find("(") + 1:text.rfind(")")], text[text.rfind(")") + 2:].split()
    return name, (rest[0] if rest else "?"), (int(rest[1]) if len(rest) > 1 else 0)


def _command_line(path: pathlib.Path) -> str:
    try:
        words = (path / "cmdline").read_bytes().replace(b"\0", b" ").replace(b"\n", b" ")
        return words.decode(errors="replace").strip()
    except OSError:
        return ""


def _has_in_environment(path: pathlib.Path, entry: bytes) -> bool:
    """Whether the process's environment holds entry ("NAME=value"), as far as it may be read."""
    try:
        return entry in (path / "environ").read_bytes().split(b"\0")
    except OSError:
        return False


def _processes() -> dict[int, pathlib.Path]:
    return {int(entry.name): entry for entry in pathlib.Path("/proc").iterdir()
            if entry.name.isdigit()}


def with_in_environment(entry: str) -> list[int]:
    """Every process whose environment holds entry ("NAME=value"), as far as it may be read, the
    one asking left out, in the order of their numbers."""
    wanted = entry.encode()
    return sorted(pid for pid, path in _processes().items()
                  if pid != os.getpid() and _has_in_environment(path, wanted))


def command_line(pid: int) -> str:
    """A process's command line, its words joined by blanks; "" where it is gone."""
    return _command_line(pathlib.Path("/proc") / str(pid))


def descendants(root: int) -> list[int]:
    """root and every process below it, parents before children."""
    children: dict[int, list[int]] = {}
    for pid, path in _processes().items():
        children.setdefault(_stat(path)[2], []).append(pid)
    found, todo = [], [root]
    while todo:
        pid = todo.pop(0)
        found.append(pid)
        todo.extend(sorted(children.get(pid, [])))
    return found


def _thread_line(path: pathlib.Path) -> str:
    _, state, _ = _stat(path)
    # The system call a sleeping thread is in (its number first), where this process may read it.
    call = " ".join(_read(path / "syscall").split()[:2])
    return f"    thread {path.name} {state} in {_read(path / 'wchan') or '?'}" + (
        f", syscall {call}" if call else "")


def snapshot(root: int, also_with: str = "") -> str:
    """The state of root and its descendants, and of every other process whose environment holds
    also_with ("NAME=value", if given), with each one's threads: one line each, or a line saying
    a process is gone. (Wine starts a program's child processes, its services and its server
    outside the program's own tree; they are found by the prefix in their environment.)"""
    pids = descendants(root)
    if also_with:
        # The looking process has the entry too, and is not what anybody waits for.
        pids += [pid for pid in with_in_environment(also_with) if pid not in pids]
    lines = []
    for pid in pids:
        path = pathlib.Path("/proc") / str(pid)
        if not path.exists():
            lines.append(f"{pid}: gone")
            continue
        name, state, parent = _stat(path)
        lines.append(f"{pid} ({name}, parent {parent}) {state}: {_command_line(path)[:200]}")
        try:
            tasks = sorted(path.glob("task/*"), key=lambda task: int(task.name))
        except OSError:
            tasks = []
        lines.extend(_thread_line(task) for task in tasks)
    return "\n".join(lines)



def run_until(command: list[str], timeout: float, also_with: str = "", **how) -> int:
    """Runs command (with subprocess.Popen's how, standard input closed) to its end; answers its
    exit code. One still running after timeout seconds is first looked at, then stopped: the
    TimeoutExpired raised carries in `snapshot` what its processes, and those whose environment
    holds also_with, were doing: the evidence a hang needs, which stopping it destroys."""
    with subprocess.Popen(command, stdin=subprocess.DEVNULL, **how) as proc:
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired as expired:
            expired.snapshot = snapshot(proc.pid, also_with)
            proc.kill()
            proc.wait()
            raise


def stopped(expired: subprocess.TimeoutExpired) -> str:
    """What a run stopped by run_until was doing, for a test's message."""
    return "\nwhat its processes were doing when it was stopped:\n" + getattr(
        expired, "snapshot", "(not looked at)")
