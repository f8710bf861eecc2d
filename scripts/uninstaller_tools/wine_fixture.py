"""Simulated host installations in a Wine prefix, and a way to run the uninstaller against them.

Used by the end-to-end tests, the signed-exe test, the demo and the benchmarks. Every Wine process
writes its output to a file, never to a pipe: with a persistent wineserver, services that Wine
starts inherit the handles and would keep a pipe open long after the process ended.

Programs start through $WINE (the loader, or the script that starts it: scripts/wine-prefix.sh).
In a 64-bit prefix the registry has two views: a 32-bit program reads the 32-bit one (under
Wow6432Node), a 64-bit program the 64-bit one. target() picks the view that the program under test reads, and every
value the fixture writes goes there.
"""

import contextlib
import dataclasses
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

from uninstaller_tools import pe
from uninstaller_tools.process_tree import run_until

COREL_ROOT = r"HKLM\SOFTWARE\COREL"
VERSIONS = ("9.0", "12.0", "13.0", "14.0", "15.0")
# Where each version hooks the plug-in in, relative to its installation folder.
PLUGIN_FILES = {
    "9.0": r"Programs\crlweb91.dll",
    "12.0": r"Programs\CRLCMNRES.dll",
    "13.0": r"Draw\Plugins\CorelDRAWZentrova.cpg",
    "14.0": r"Draw\Plugins\CorelDRAWZentrova.cpg",
    "15.0": r"Draw\Plugins\CorelDRAWZentrova.cpg",
}


def prefix() -> pathlib.Path:
    value = os.environ.get("WINEPREFIX")
    if not value:
        raise SystemExit("WINEPREFIX is not set: run through scripts/test.sh or scripts/demo.sh")
    return pathlib.Path(value)


# The registry view flag of reg.exe for the program under test; none in a 32-bit prefix.
VIEW_FLAGS: list[str] = []


def skip(reason: str) -> None:
    """Ends a test program with CTest's skip code, saying why."""
    print(f"skipped: {reason}")
    sys.exit(77)


def skip_if_no_wine() -> None:
    """Ends a test program as skipped when this build cannot run here at all, or when it was
    started without the test prefix (a plain ctest, say, on a host that runs only the twin)."""
    reason = os.environ.get("UNINSTALLER_SKIP_WINE")
    if reason:
        skip(reason)
    if not os.environ.get("WINE"):
        skip("WINE is not set: run through scripts/test.sh, or source scripts/wine-prefix.sh first")


def loader() -> str:
    value = os.environ.get("WINE")
    if not value:
        raise SystemExit("WINE is not set: run through scripts/test.sh or scripts/demo.sh")
    return value


def target(exe: str) -> None:
    """Makes the fixture write registry values where the program exe will read them."""
    VIEW_FLAGS.clear()
    if os.environ.get("WINEARCH") == "win64":
        VIEW_FLAGS.append(f"/reg:{pe.bits(exe)}")


# Words put before the loader of every Wine process started meanwhile (launched_through).
LAUNCHER: list[str] = []


@contextlib.contextmanager
def launched_through(words: list[str]):
    """Starts every Wine process inside the block through a command that takes the rest of the
    command line, such as without_permission_override()."""
    LAUNCHER[:] = words
    try:
        yield
    finally:
        LAUNCHER.clear()


# Root's override of file permissions: the capabilities to read, write and search any file or
# folder whatever its mode (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH).
_PERMISSION_OVERRIDE = (1 << 1) | (1 << 2)


def without_permission_override() -> list[str]:
    """A command that runs the rest of its command line without root's override of file
    permissions, so that a folder of mode 000 is as closed to it as to any other account and the
    system answers access denied (Wine's own server keeps its capabilities: only the program's
    own look at the path is refused). Empty where this process does not hold that override, as
    an ordinary account does not."""
    status = pathlib.Path("/proc/self/status").read_text()
    effective = int(next(line.split()[1] for line in status.splitlines()
                         if line.startswith("CapEff:")), 16)
    if not effective & _PERMISSION_OVERRIDE:
        return []
    dropped = "-dac_override,-dac_read_search"
    return ["setpriv", f"--inh-caps={dropped}", f"--bounding-set={dropped}", "--"]


def this_prefix() -> str:
    """The environment entry every process of the test prefix has, Wine's server and services
    among them: what a look at a run that does not end takes in beside the run's own tree."""
    return f"WINEPREFIX={os.environ.get('WINEPREFIX', '')}"


def run_to(out, *args: str, timeout: float = 60.0, cwd=None,
           env: dict[str, str] | None = None, err=None) -> int:
    """Runs a Wine command with its output going to the open file out, and its errors to the open
    file err, or to out too; answers its exit code. env: variables to set for it, beside this
    process's own."""
    return run_until([*LAUNCHER, loader(), *args], timeout, this_prefix(), stdout=out,
                     stderr=subprocess.STDOUT if err is None else err, cwd=cwd,
                     env=dict(os.environ, **env) if env else None)


def record(args, code, seconds: float, out: bytes, err: bytes, cwd=None, server: str = "",
           processes: str = "") -> None:
    """Where UNINSTALLER_WINE_LOG names a file (scripts/stress.sh sets it), appends one Wine
    process's command, exit code, time and both outputs to it, whole, and what the wineserver
    said meanwhile and what its processes were doing when it was stopped, where those are given:
    what a failure that the test's own message does not explain needs."""
    log = os.environ.get("UNINSTALLER_WINE_LOG")
    if not log:
        return
    try:
        with open(log, "ab") as f:
            f.write(f"--- {time.strftime('%H:%M:%S')} exit {code} after {seconds:.2f} s: "
                    f"{' '.join(args)}{f' (in {cwd})' if cwd else ''}\n".encode())
            f.write(b"stdout: " + repr(out).encode() + b"\nstderr: " + repr(err).encode() +
                    b"\n")
            if server:
                f.write(b"wineserver meanwhile: " + repr(server).encode() + b"\n")
            if processes:
                f.write(b"processes when stopped:\n" + processes.encode() + b"\n")
    except OSError as error:
        # A record for diagnosis: its loss is said, and fails no test.
        print(f"wine_fixture: no record of the run in {log}: {error}", file=sys.stderr)


def run_wine(*args: str, timeout: float = 60.0, cwd=None,
             env: dict[str, str] | None = None) -> tuple[int, str, str]:
    """Runs a Wine command; answers its exit code, its standard output and its standard error.
    Wine writes its own remarks (fixme, warn, err and trace lines, heap checking's among them)
    to standard error, so standard output is the program's alone."""
    with tempfile.TemporaryFile(mode="w+b") as out, tempfile.TemporaryFile(mode="w+b") as err:
        start = time.monotonic()
        try:
            code = run_to(out, *args, timeout=timeout, cwd=cwd, env=env, err=err)
        except subprocess.TimeoutExpired as expired:
            out.seek(0)
            err.seek(0)
            record(args, f"none (stopped after {timeout:.0f} s)", timeout, out.read(), err.read(),
                   cwd, processes=expired.snapshot)
            raise
        out.seek(0)
        err.seek(0)
        out_bytes, err_bytes = out.read(), err.read()
        record(args, code, time.monotonic() - start, out_bytes, err_bytes, cwd)
        return code, out_bytes.decode("utf-8", "replace"), err_bytes.decode("utf-8", "replace")


def wine(*args: str, timeout: float = 60.0, cwd=None) -> tuple[int, str]:
    """Runs a Wine command; answers its exit code and its standard output, which holds nothing
    of Wine's own (see run_wine)."""
    code, out, _ = run_wine(*args, timeout=timeout, cwd=cwd)
    return code, out


def checked_wine(*args: str) -> str:
    """Runs one of the fixture's own commands (reg, attrib), all of which may safely run twice;
    answers its standard output. On a loaded machine a Wine process now and then fails to start
    at all, so a failure is retried once; the program under test is never retried."""
    failures = []
    for _ in range(2):
        try:
            code, output, errors = run_wine(*args)
        except subprocess.TimeoutExpired as timeout:
            code, output, errors = None, f"no end within {timeout.timeout} s", ""
        if code == 0:
            return output
        failures.append(f"{code}: {(output + errors).strip()}")
    raise RuntimeError(f"wine {' '.join(args)} failed twice: {' / '.join(failures)}")


def host_path(windows_path: str) -> pathlib.Path:
    """The Linux path of a C: path inside the prefix."""
    drive, _, rest = windows_path.partition(":")
    if drive.upper() != "C":
        raise ValueError(f"only drive C is mapped: {windows_path}")
    return prefix() / "drive_c" / rest.lstrip("\\").replace("\\", "/")


def windows_path(host: pathlib.Path) -> str:
    """The C: path of a Linux folder inside the prefix's drive_c."""
    relative = pathlib.Path(host).resolve().relative_to((prefix() / "drive_c").resolve())
    return "C:\\" + ("" if str(relative) == "." else str(relative).replace("/", "\\"))


def clear_registry() -> None:
    """Removes the host application's keys from every view (a missing key is no failure)."""
    views = [["/reg:32"], ["/reg:64"]] if os.environ.get("WINEARCH") == "win64" else [[]]
    for view in views:
        wine("reg", "delete", COREL_ROOT, "/f", *view)


def set_value(version: str, kind: str, data: str, view: list[str] | None = None) -> None:
    """Sets "ConfigDir" of a version's key. kind is a reg.exe type (REG_SZ, REG_BINARY as hex...).
    view: a reg.exe view flag; by default the view the program under test reads."""
    checked_wine("reg", "add", rf"{COREL_ROOT}\CorelDRAW\{version}", "/v", "ConfigDir",
                 "/t", kind, "/d", data, "/f", *(VIEW_FLAGS if view is None else view))


def install(version: str, folder: str) -> str:
    """Records a version as installed in folder; answers the path of its plug-in file there."""
    set_value(version, "REG_SZ", folder + r"\Config")
    return folder + "\\" + PLUGIN_FILES[version]


def reset(*folders: str) -> None:
    """Leaves no trace of an earlier case: the host application's keys and the given folders."""
    clear_registry()
    for folder in folders:
        remove_tree(folder)


def plant(windows_path: str, content: str = "plug-in", attributes: str = "") -> None:
    """Creates a file; attributes is a string of attrib.exe letters (R, H, S)."""
    path = host_path(windows_path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(content)
    if attributes:
        flags = [f"+{letter}" for letter in attributes.upper()]
        checked_wine("cmd", "/c", "attrib", *flags, windows_path)


def remove_tree(windows_path: str) -> None:
    path = host_path(windows_path)
    if path.exists():
        for child in path.rglob("*"):
            child.chmod(0o755 if child.is_dir() else 0o644)
        shutil.rmtree(path)


def files_under(windows_path: str) -> list[str]:
    """The C: paths of every file below a folder, sorted."""
    root = host_path(windows_path)
    base = prefix() / "drive_c"
    return sorted("C:\\" + str(p.relative_to(base)).replace("/", "\\")
                  for p in root.rglob("*") if p.is_file())


def run_uninstaller(exe: str, timeout: float = 30.0, cwd=None) -> tuple[int, float]:
    """Runs the uninstaller (in the Linux folder cwd, if given); answers its exit code and how
    long it took."""
    exe = os.path.abspath(exe)
    start = time.monotonic()
    code, _ = wine(exe, timeout=timeout, cwd=cwd)
    return code, time.monotonic() - start


@dataclasses.dataclass
class Ran:
    """How a program run ended: its exit code, what it wrote to each output, how long it took,
    and what the prefix's wineserver wrote meanwhile (its own complaints: see server_output)."""
    code: int
    out: bytes
    err: bytes
    seconds: float
    server: str = ""


def server_output_size() -> int:
    """How much the prefix's wineserver has written so far (scripts/wine-prefix.sh names the
    file in UNINSTALLER_WINESERVER_LOG); 0 where there is no such file."""
    try:
        return os.path.getsize(os.environ.get("UNINSTALLER_WINESERVER_LOG", ""))
    except OSError:
        return 0


def server_output(since: int) -> str:
    """What the prefix's wineserver wrote after the first `since` bytes. It writes there, and
    nowhere else, why it cut a client off: "Protocol error: ...", after which the client process
    ends with exit code 1 whatever it was doing."""
    try:
        with open(os.environ.get("UNINSTALLER_WINESERVER_LOG", ""), "rb") as f:
            f.seek(since)
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def run_program(exe: str, *args: str, timeout: float = 30.0, cwd=None,
                env: dict[str, str] | None = None) -> Ran:
    """Runs a program under test (in the Linux folder cwd, if given) with its standard output and
    standard error kept apart. env: variables to set for it, beside this process's own."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start, server_start = time.monotonic(), server_output_size()
        try:
            code = run_until([*LAUNCHER, loader(), os.path.abspath(exe), *args], timeout,
                             this_prefix(), stdout=out, stderr=err, cwd=cwd,
                             env=dict(os.environ, **env) if env else None)
        except subprocess.TimeoutExpired as expired:
            # A run that did not end is the one a record is most needed for: what it wrote
            # before it was stopped, what the server said meanwhile and where its processes were.
            out.seek(0)
            err.seek(0)
            record((exe, *args), f"none (stopped after {timeout:.0f} s)", timeout, out.read(),
                   err.read(), cwd, server_output(server_start), expired.snapshot)
            raise
        seconds = time.monotonic() - start
        out.seek(0)
        err.seek(0)
        ran = Ran(code, out.read(), err.read(), seconds, server_output(server_start))
        record((exe, *args), ran.code, seconds, ran.out, ran.err, cwd)
        return ran


def z_path(linux_path: str) -> str:
    """The Windows path of a Linux file outside the prefix: Wine maps the Linux root to Z:."""
    return "Z:" + os.path.abspath(linux_path).replace("/", "\\")


# Where run_line keeps the command line it hands over and the result it reads back.
LAUNCH_FOLDER = r"C:\launch"


class LauncherFailed(RuntimeError):
    """The launcher itself ended without a result (its run in `ran`)."""

    def __init__(self, ran: "Ran"):
        super().__init__(f"the launcher ended with {ran.code} and no result: {ran.err!r}")
        self.ran = ran


def run_line(launcher: str, line: str, cwd: str = "C:\\", expand: bool = False,
             timeout: float = 60.0) -> Ran:
    """Runs one command line through tests/deploy/launcher.exe, which hands it to CreateProcessW
    byte for byte (as a deployment tool's agent does) in the Windows folder cwd, after expanding
    %NAME% in the launcher's own environment if expand. Answers the program's whole exit code
    (Wine passes only its low 8 bits on to Linux), what it wrote to each output and the time.
    A program that could not be started has code None and its error in err. A launcher that
    itself ended without a result raises LauncherFailed."""
    folder = host_path(LAUNCH_FOLDER)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "command.txt").write_bytes(line.encode("utf-8"))
    result = folder / "result.txt"
    result.unlink(missing_ok=True)
    args = [os.path.abspath(launcher), LAUNCH_FOLDER + r"\command.txt", cwd,
            LAUNCH_FOLDER + r"\result.txt"] + (["expand"] if expand else [])
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start, server_start = time.monotonic(), server_output_size()
        try:
            code = run_until([*LAUNCHER, loader(), *args], timeout, this_prefix(), stdout=out,
                             stderr=err)
        except subprocess.TimeoutExpired as expired:
            out.seek(0)
            err.seek(0)
            record((launcher, line), f"none (stopped after {timeout:.0f} s)", timeout, out.read(),
                   err.read(), processes=expired.snapshot)
            raise
        seconds = time.monotonic() - start
        out.seek(0)
        err.seek(0)
        output, errors = out.read(), err.read()
    record((launcher, line), code, seconds, output, errors)
    if code != 0 or not result.exists():
        raise LauncherFailed(Ran(code, output, errors, seconds, server_output(server_start)))
    said = result.read_text()
    if said.startswith("exit "):
        return Ran(int(said[len("exit "):]), output, errors, seconds)
    if said.startswith("not started "):
        return Ran(None, output, said.encode(), seconds)
    raise subprocess.TimeoutExpired(line, 120)


def check_lines(output: bytes) -> list[str]:
    """The lines of the check program's output, in the ANSI bytes it wrote (ASCII here)."""
    text = output.decode("ascii")
    if text and not text.endswith("\r\n"):
        raise AssertionError(f"output does not end with a Windows line end: {text!r}")
    return text.split("\r\n")[:-1] if text else []


class HeldFile:
    """A file kept open by tests/e2e/file_holder.exe, shared for reading and writing but not for
    deletion, as a running host application holds its plug-in: a deletion fails with a sharing
    violation until the holder lets go. Use as a context manager; the holder ends on leaving it."""

    def __init__(self, holder_exe: str, windows_path: str, marker_folder: str):
        self.holder_exe = os.path.abspath(holder_exe)
        self.path = windows_path
        self.ready = marker_folder + r"\holder.ready"
        self.release = marker_folder + r"\holder.release"
        self.proc = None

    def __enter__(self):
        for marker in (self.ready, self.release):
            host_path(marker).parent.mkdir(parents=True, exist_ok=True)
            host_path(marker).unlink(missing_ok=True)
        self.proc = subprocess.Popen([loader(), self.holder_exe, self.path, self.ready,
                                      self.release], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not host_path(self.ready).exists():
            if self.proc.poll() is not None:
                raise RuntimeError(f"the holder ended with {self.proc.returncode} before it held "
                                   f"{self.path}")
            if time.monotonic() > deadline:
                self.proc.kill()
                raise RuntimeError(f"the holder did not take {self.path} within 60 s")
            time.sleep(0.05)
        return self

    def let_go(self) -> int:
        """Tells the holder to close the file; answers its exit code once it has ended."""
        if self.proc is None:
            return 0
        host_path(self.release).write_text("")
        try:
            code = self.proc.wait(timeout=60)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
            self.proc = None
        return code

    def __exit__(self, *exc):
        self.let_go()
