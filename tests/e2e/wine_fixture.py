"""Simulated host installations in a Wine prefix, and a way to run the uninstaller against them.

Used by the end-to-end tests and by the demo. Every Wine process writes its output to a file,
never to a pipe: with a persistent wineserver, services that Wine starts inherit the handles and
would keep a pipe open long after the process ended.
"""

import os
import pathlib
import shutil
import subprocess
import tempfile
import time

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


def wine(*args: str, timeout: float = 60.0, cwd=None) -> tuple[int, str]:
    """Runs a Wine command; answers its exit code and its output."""
    with tempfile.TemporaryFile(mode="w+b") as out:
        proc = subprocess.run(["wine", *args], stdin=subprocess.DEVNULL, stdout=out,
                              stderr=subprocess.STDOUT, timeout=timeout, cwd=cwd)
        out.seek(0)
        return proc.returncode, out.read().decode("utf-8", "replace")


def checked_wine(*args: str) -> str:
    code, output = wine(*args)
    if code != 0:
        raise RuntimeError(f"wine {' '.join(args)} failed with {code}: {output}")
    return output


def host_path(windows_path: str) -> pathlib.Path:
    """The Linux path of a C: path inside the prefix."""
    drive, _, rest = windows_path.partition(":")
    if drive.upper() != "C":
        raise ValueError(f"only drive C is mapped: {windows_path}")
    return prefix() / "drive_c" / rest.lstrip("\\").replace("\\", "/")


def clear_registry() -> None:
    wine("reg", "delete", COREL_ROOT, "/f")


def set_value(version: str, kind: str, data: str) -> None:
    """Sets "ConfigDir" of a version's key. kind is a reg.exe type (REG_SZ, REG_BINARY as hex...)."""
    checked_wine("reg", "add", rf"{COREL_ROOT}\CorelDRAW\{version}", "/v", "ConfigDir",
                 "/t", kind, "/d", data, "/f")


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
