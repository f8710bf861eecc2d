"""Start-up, deletion cost and footprint of the uninstaller, each beside its yardstick.

Run by scripts/bench.sh inside a Wine prefix with a persistent wineserver. Prints a table with the
targets beside the figures and writes the same as JSON (OUT/results.json, and a dated copy in
OUT/history/) for later comparison.

The machine is shared and noisy, so the programs being compared run in alternation, round by round,
and what is reported are medians and medians of per-round ratios, never single times.

Usage: WINEPREFIX=... python3 bench/bench.py --build BUILD_DIR --out OUT_DIR [--quick]
"""

import argparse
import datetime
import json
import os
import pathlib
import platform
import shutil
import statistics
import subprocess
import sys
import threading
import time
import typing

REPO = pathlib.Path(__file__).resolve().parent.parent
from uninstaller_tools import artefacts, footprint, pe
from uninstaller_tools import wine_fixture as fx

# The loader itself, as scripts/wine-prefix.sh names it: Debian's `wine` is a shell script in
# front of it, whose few milliseconds would be added to every program alike and so flatten every
# ratio towards 1.
LOADER = os.environ.get("WINE", "")

TARGET_STARTUP_RATIO = 1.05  # uninstaller / floor, at most
TARGET_DELETE_RATIO = 1.0  # del's time per file / ours, at least
TARGET_FLATNESS = 1.25  # our time per file at 10,000 / at 1,000, at most (noise allowance)
TARGET_REST = footprint.MAX_REST_BYTES  # the tests' budget, with its reason

STARTUP_ROOT = r"C:\bench-startup"
BENCH_DIR = r"C:\bench"
DRIVER_TIME_FILE = r"C:\bench-driver-time.txt"
MEMORY_ROOT = pathlib.Path("/dev/shm")


class Run(typing.NamedTuple):
    code: int
    seconds: float  # wall time, from start to the loader's exit
    cpu_seconds: float  # user and system time of the process itself (not the wineserver's)


def run(*args: str) -> Run:
    """Runs one Windows program to its end.

    Output goes to /dev/null, not a pipe: the persistent wineserver's services would hold a pipe
    open long after the program ended. The wait blocks in wait4(): subprocess's own wait with a
    time-out polls with sleeps of up to 50 ms, which rounds every time up to its next poll.
    """
    start = time.perf_counter()
    proc = subprocess.Popen([LOADER, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    watchdog = threading.Timer(300, proc.kill)
    watchdog.start()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    watchdog.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    return Run(proc.returncode, seconds, usage.ru_utime + usage.ru_stime)


def rotated(items: list, by: int) -> list:
    by %= len(items)
    return items[by:] + items[:by]


def median_ms(values: list[float]) -> float:
    return statistics.median(values) * 1e3


# --- start-up --------------------------------------------------------------------------------

RT_MANIFEST = 24


def manifests(program: pathlib.Path) -> dict:
    """A program's manifest resources, by (type, name, language)."""
    return {key: data for key, data in pe.resources(program).items() if key[0] == RT_MANIFEST}



def bench_startup(programs: dict[str, str], rounds: int) -> dict:
    """Full runs of the uninstaller against five installations, alternating with the floor and
    the empty program. The five plug-in files are planted again before each uninstaller run,
    outside its timing, and must all be gone after it."""
    fx.reset(STARTUP_ROOT)
    for version in fx.VERSIONS:
        fx.set_value(version, "REG_SZ", rf"{STARTUP_ROOT}\Corel{version}\Config")
    plugin_files = [rf"{STARTUP_ROOT}\Corel{version}\{fx.PLUGIN_FILES[version]}"
                    for version in fx.VERSIONS]
    runs_that_left_files = 0

    def run_one(name: str) -> Run:
        nonlocal runs_that_left_files
        if name == "uninstaller":
            for path in plugin_files:
                fx.plant(path)
        result = run(programs[name])
        if result.code != 0:
            raise SystemExit(f"start-up: {name} exited with {result.code}")
        if name == "uninstaller" and any(fx.host_path(path).exists() for path in plugin_files):
            runs_that_left_files += 1
        return result

    names = list(programs)
    for name in names * 3:  # warm-up: page cache, wineserver, registry
        run_one(name)
    runs_that_left_files = 0
    runs: dict[str, list[Run]] = {name: [] for name in names}
    ratios: dict[str, list[float]] = {"floor": [], "empty": []}
    for round_number in range(rounds):
        this_round = {name: run_one(name) for name in rotated(names, round_number)}
        for name, result in this_round.items():
            runs[name].append(result)
        for yardstick, values in ratios.items():
            values.append(this_round["uninstaller"].seconds / this_round[yardstick].seconds)
    fx.reset(STARTUP_ROOT)
    return {
        "rounds": rounds,
        "median_ms": {name: median_ms([r.seconds for r in values])
                      for name, values in runs.items()},
        "median_cpu_ms": {name: median_ms([r.cpu_seconds for r in values])
                          for name, values in runs.items()},
        "ratio_to_floor": statistics.median(ratios["floor"]),
        "ratio_to_empty": statistics.median(ratios["empty"]),
        "runs_that_left_plugin_files": runs_that_left_files,
    }


# --- deletion cost ---------------------------------------------------------------------------


def fill_bench_dir(count: int) -> pathlib.Path:
    """Makes C:\\bench anew with count plain files; answers the folder that holds them.

    The files live in memory (tmpfs) where the machine has it, C:\\bench being a link there: on
    disk, the write-back of the files just made competes with their deletion and splits the
    times into a fast and a slow mode, which would hide the cost being measured.
    """
    link = fx.host_path(BENCH_DIR)
    folder = link
    if MEMORY_ROOT.is_dir() and os.access(MEMORY_ROOT, os.W_OK):
        folder = MEMORY_ROOT / f"uninstaller-bench-{os.getpid()}"
        if not link.is_symlink():
            shutil.rmtree(link, ignore_errors=True)
            link.parent.mkdir(parents=True, exist_ok=True)
            link.symlink_to(folder, target_is_directory=True)
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for i in range(count):
        (folder / f"file{i:05d}.dat").write_bytes(b"plug-in bench file\n")
    return folder


def remove_bench_dir() -> None:
    link = fx.host_path(BENCH_DIR)
    if link.is_symlink():
        shutil.rmtree(link.resolve(), ignore_errors=True)
        link.unlink()
    else:
        shutil.rmtree(link, ignore_errors=True)


def bench_deletion(driver: str, counts: dict[int, int]) -> dict:
    """Cost per file of DeleteFilesByPattern (through the driver) and of cmd's del, on the same
    freshly made folder.

    Each tool's time per file is (median run on N files - median run on the empty folder) / N,
    the two kinds of run alternating within each round, so process start-up cancels out. The
    driver also times the call from inside the process; that figure is reported beside it as a
    cross-check.
    """
    tools = {
        "DeleteFilesByPattern": [driver, DRIVER_TIME_FILE],
        "del": ["cmd", "/c", "del", "/q", BENCH_DIR + r"\*.*"],
    }
    time_file = fx.host_path(DRIVER_TIME_FILE)
    results = {}
    # The folder may live outside the prefix (in memory): it must not outlive the bench.
    try:
        for count, rounds in counts.items():
            full: dict[str, list[float]] = {name: [] for name in tools}
            empty: dict[str, list[float]] = {name: [] for name in tools}
            in_process = []
            incomplete = 0
            for round_number in range(rounds + 1):  # round 0 warms up and is dropped
                for name in rotated(list(tools), round_number):
                    fill_bench_dir(0)
                    empty_seconds = run(*tools[name]).seconds
                    folder = fill_bench_dir(count)
                    seconds = run(*tools[name]).seconds
                    if round_number == 0:
                        continue
                    if any(folder.iterdir()):
                        incomplete += 1
                    empty[name].append(empty_seconds)
                    full[name].append(seconds)
                    if name == "DeleteFilesByPattern":
                        in_process.append(int(time_file.read_text()) * 1e-6)
            per_file = {
                name: (statistics.median(full[name]) - statistics.median(empty[name])) / count
                for name in tools}
            results[count] = {
                "rounds": rounds,
                "us_per_file": {name: value * 1e6 for name, value in per_file.items()},
                "driver_in_process_us_per_file": statistics.median(in_process) / count * 1e6,
                "median_ms": {name: {"empty": median_ms(empty[name]), "full": median_ms(full[name])}
                              for name in tools},
                "files_in": "memory" if folder.is_relative_to(MEMORY_ROOT) else "disk",
                "del_over_ours": per_file["del"] / per_file["DeleteFilesByPattern"],
                "runs_that_left_files": incomplete,
            }
    finally:
        remove_bench_dir()
        time_file.unlink(missing_ok=True)
    return results


# --- footprint -------------------------------------------------------------------------------


def bench_footprint(exe: pathlib.Path, empty: pathlib.Path) -> dict:
    return {"uninstaller": pe.size_split(exe), "empty": pe.size_split(empty)}


# --- report ----------------------------------------------------------------------------------


class Report:
    """The printed table and, beside it, each target's figure and verdict for the JSON file."""

    def __init__(self) -> None:
        self.rows: list[tuple[str, str, str, str]] = []
        self.checks: dict[str, dict] = {}

    def figure(self, label: str, measured: str) -> None:
        self.rows.append((label, measured, "", ""))

    def check(self, label: str, measured: str, value: float, target: str, met: bool) -> None:
        self.rows.append((label, measured, target, "ok" if met else "MISSED"))
        self.checks[label] = {"value": value, "target": target, "met": met}

    def text(self) -> str:
        rows = [("figure", "measured", "target", "")] + self.rows
        widths = [max(len(row[i]) for row in rows) for i in range(4)]
        lines = ["  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip()
                 for row in rows]
        lines.insert(1, "-" * max(len(line) for line in lines))
        return "\n".join(lines)


def report(results: dict) -> Report:
    out = Report()
    startup = results["startup"]
    for name, label in (("uninstaller", "uninstaller"), ("floor", "floor"),
                        ("empty", "empty program")):
        out.figure(f"start-up, {label} (median)", f"{startup['median_ms'][name]:.1f} ms")
    ratio = startup["ratio_to_floor"]
    out.check("start-up, uninstaller / floor", f"{ratio:.3f}x", ratio,
              f"<= {TARGET_STARTUP_RATIO:.2f}x", ratio <= TARGET_STARTUP_RATIO)
    out.figure("start-up, uninstaller / empty program", f"{startup['ratio_to_empty']:.3f}x")
    left = startup["runs_that_left_plugin_files"]
    out.check("start-up runs that left plug-in files", str(left), left, "0", left == 0)

    deletion = results["deletion"]
    for count, figures in deletion.items():
        us = figures["us_per_file"]
        out.figure(f"delete {count:,}, DeleteFilesByPattern",
                   f"{us['DeleteFilesByPattern']:.1f} us/file")
        out.figure("  timed inside the driver",
                   f"{figures['driver_in_process_us_per_file']:.1f} us/file")
        out.figure(f"delete {count:,}, cmd del", f"{us['del']:.1f} us/file")
        ratio = figures["del_over_ours"]
        out.check(f"delete {count:,}, speed against del", f"{ratio:.2f}x", ratio,
                  f">= {TARGET_DELETE_RATIO:.1f}x", ratio >= TARGET_DELETE_RATIO)
        left = figures["runs_that_left_files"]
        out.check(f"delete {count:,}, runs that left files", str(left), left, "0", left == 0)
    small, large = min(deletion), max(deletion)
    for name, growth in results["per_file_growth"].items():
        label = f"per file at {large:,} / at {small:,}, {name}"
        if name == "DeleteFilesByPattern":
            out.check(label, f"{growth:.2f}x", growth, f"<= {TARGET_FLATNESS:.2f}x",
                      growth <= TARGET_FLATNESS)
        else:
            out.figure(label, f"{growth:.2f}x")

    exe, empty = results["footprint"]["uninstaller"], results["footprint"]["empty"]
    out.figure("exe size", f"{exe['file']:,} B")
    out.figure("  .rsrc", f"{exe['rsrc']:,} B")
    if results["bits"] == 32:
        out.check("  rest (code and data)", f"{exe['rest']:,} B", exe["rest"],
                  f"<= {TARGET_REST:,} B", exe["rest"] <= TARGET_REST)
    else:
        # The size target is the shipped 32-bit exe's; 64-bit code is larger by nature.
        out.figure("  rest (code and data), 64-bit twin", f"{exe['rest']:,} B")
    out.figure("empty program exe", f"{empty['file']:,} B")
    return out


def git_state() -> dict:
    def git(*args: str) -> str:
        return subprocess.run(["git", *args], cwd=REPO, capture_output=True,
                              text=True).stdout.strip()

    return {"commit": git("rev-parse", "HEAD"), "dirty": bool(git("status", "--porcelain"))}


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=pathlib.Path, required=True)
    parser.add_argument("--out", type=pathlib.Path, required=True)
    parser.add_argument("--quick", action="store_true", help="few rounds, to try the bench out")
    args = parser.parse_args()
    fx.prefix()  # fails early outside a Wine prefix
    if not LOADER:
        sys.exit("bench: WINE is not set: run through scripts/bench.sh")

    built = {name: artefacts.path(args.build, name)
             for name in ("uninstaller", "bench_floor", "bench_empty", "bench_delete")}
    exe = built["uninstaller"]
    programs = {"uninstaller": str(exe), "floor": str(built["bench_floor"]),
                "empty": str(built["bench_empty"])}
    # The floor stands for the least a program like the uninstaller must do, and asking for the
    # rights its manifest asks for is part of that (bench/CMakeLists.txt): without the same
    # manifest, the ratio would compare unlike programs.
    if manifests(exe) != manifests(built["bench_floor"]):
        sys.exit("bench: the floor does not carry the uninstaller's manifest, so its start-up "
                 "does not stand for the exe's (bench/CMakeLists.txt)")
    startup_rounds = 9 if args.quick else 201
    deletion_rounds = {1000: 3, 10000: 1} if args.quick else {1000: 61, 10000: 21}

    started = time.monotonic()
    results = {
        "when": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        "git": git_state(),
        "bits": pe.bits(exe),
        "machine": {"cpus": os.cpu_count(), "system": platform.platform(),
                    "wine": subprocess.run([LOADER, "--version"], capture_output=True,
                                           text=True).stdout.strip()},
        "targets": {"startup_ratio_max": TARGET_STARTUP_RATIO,
                    "delete_speed_vs_del_min": TARGET_DELETE_RATIO,
                    "per_file_growth_max": TARGET_FLATNESS, "rest_bytes_max": TARGET_REST},
        "footprint": bench_footprint(exe, built["bench_empty"]),
        "startup": bench_startup(programs, startup_rounds),
        "deletion": bench_deletion(str(built["bench_delete"]), deletion_rounds),
    }
    small, large = (results["deletion"][count] for count in (min(deletion_rounds),
                                                              max(deletion_rounds)))
    results["per_file_growth"] = {
        name: large["us_per_file"][name] / small["us_per_file"][name]
        for name in small["us_per_file"]}
    table = report(results)
    results["checks"] = table.checks
    results["seconds"] = round(time.monotonic() - started, 1)

    args.out.mkdir(parents=True, exist_ok=True)
    (args.out / "history").mkdir(exist_ok=True)
    text = json.dumps(results, indent=2) + "\n"
    (args.out / "results.json").write_text(text)
    stamp = results["when"].replace(":", "").replace("-", "")
    (args.out / "history" / f"{stamp}.json").write_text(text)
    print(table.text())
    print(f"\n(written to {args.out / 'results.json'}; {results['seconds']} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
