"""Runs chosen tests, or a whole Wine layer, many times, to find out whether a failure seen once
comes back, and to keep everything about the runs where it does.

Started by scripts/stress.sh (see its usage). Each run is one CTest invocation in the layer's
build folder, inside a Wine prefix made by scripts/wine-prefix.sh: one prefix for all the runs of
chosen tests (unless --fresh-prefix), a fresh one for each run of a whole layer, as the test
command makes one. With --load, one busy process per core competes for the processor the whole
time. A run where any test fails keeps, in the log folder: CTest's output (the failing tests'
output, Wine's standard error included), CTest's full log of every test, the end-to-end
fixture's record of every Wine process it started (each one's command, exit code, time,
standard output and standard error), and what the prefix's wineserver wrote meanwhile. Passing
runs keep only their one-line summary (and the server's output, if it reported a protocol
error).

At the end it prints, per test, how many runs it was in, how many it failed, and how many times
the tests named a cause outside the programs under test (a "wine-cause:" line, see
uninstaller_tools.e2e.take_again); the exit code is 0 only when no test failed.
"""

import argparse
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]

LAYERS = {
    # name: (build preset, prefix kind, what "whole" runs)
    "32": ("windows", "win32", ["-L", "wine"]),
    "twin": ("windows64", "win64", []),
}

# "  3/20 Test  #5: removal_win_tests ................***Failed    0.41 sec"
_RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(\**)([A-Za-z][A-Za-z ]*?)\s+"
                     r"[0-9.]+ sec")
_CAUSE = re.compile(r"wine-cause: (.*)")


def parse_results(output: str) -> dict[str, str]:
    """Each test CTest ran, and how it ended: "Passed", "Failed", "Timeout", "Skipped"..."""
    results = {}
    for line in output.splitlines():
        m = _RESULT.match(line)
        if m:
            results[m.group(1)] = m.group(3).strip()
    return results


def causes_named(text: str) -> list[str]:
    return [m.group(1).strip() for m in _CAUSE.finditer(text)]


class Load:
    """One busy process per core, for as long as the object is entered."""

    def __init__(self, enabled: bool):
        self.enabled = enabled
        self.procs: list[subprocess.Popen] = []

    def __enter__(self):
        if self.enabled:
            for _ in range(os.cpu_count() or 1):
                self.procs.append(subprocess.Popen(["sh", "-c", "while :; do :; done"],
                                                   stdin=subprocess.DEVNULL))
        return self

    def __exit__(self, *_):
        for proc in self.procs:
            proc.kill()
        for proc in self.procs:
            proc.wait()


def ctest_command(args, preset: str, whole: list[str]) -> list[str]:
    command = ["ctest", "--preset", preset, "--output-on-failure"]
    if args.tests:
        command += ["-R", "^(" + "|".join(re.escape(t) for t in args.tests) + ")$"]
    else:
        command += whole
    return command


def run_once(args, number: int, command: list[str], kind: str, fresh: bool,
             logs: pathlib.Path, build: pathlib.Path) -> tuple[dict[str, str], list[str], str]:
    """One run of the CTest command; answers each test's result, the causes the tests named, and
    where its logs were kept ("" when it passed)."""
    wine_log = logs / f"run-{number:03d}.wine.log"
    server_log = logs / f"run-{number:03d}.server.log"
    wine_log.unlink(missing_ok=True)
    server_log.unlink(missing_ok=True)
    env = dict(os.environ, UNINSTALLER_WINE_LOG=str(wine_log))
    if args.case:
        env["UNINSTALLER_E2E_CASE"] = args.case
    # The wineserver's own output (the prefix's log): what it wrote during this run.
    server_output = os.environ.get("UNINSTALLER_WINESERVER_LOG", "")
    server_start = os.path.getsize(server_output) if os.path.exists(server_output) else 0
    if fresh:
        copy = f"cp \"$UNINSTALLER_WINESERVER_LOG\" {shlex.quote(str(server_log))}"
        shell = (f"source scripts/wine-prefix.sh {kind} && "
                 f"{{ {shlex.join(command)}; rc=$?; {copy}; exit $rc; }}")
        argv = ["bash", "-c", shell]
    else:
        argv = command
    start = time.monotonic()
    proc = subprocess.run(argv, cwd=ROOT, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    seconds = time.monotonic() - start
    output = proc.stdout.decode("utf-8", "replace")
    results = parse_results(output)
    failed = sorted(t for t, r in results.items() if r not in ("Passed", "Skipped", "Not Run"))
    if server_output and os.path.exists(server_output):
        with open(server_output, "rb") as f:
            f.seek(server_start)
            server_log.write_bytes(f.read())
    wine_text = wine_log.read_text(encoding="utf-8", errors="replace") if wine_log.exists() else ""
    server_text = (server_log.read_text(encoding="utf-8", errors="replace")
                   if server_log.exists() else "")
    causes = causes_named(output) + causes_named(wine_text)
    if "Protocol error" in server_text:
        causes.append("the wineserver reported a protocol error (see the run's server log)")
    kept = ""
    if proc.returncode != 0 or failed or not results:
        kept = str(logs / f"run-{number:03d}")
        pathlib.Path(kept + ".ctest.log").write_text(output)
        last = build / "Testing" / "Temporary" / "LastTest.log"
        if last.exists():
            shutil.copy(last, kept + ".LastTest.log")
        if not results:
            # Not one result line: the prefix or CTest itself failed; count it against every test.
            results = {t: "Failed" for t in (args.tests or ["(the whole layer)"])}
    else:
        wine_log.unlink(missing_ok=True)
        if "Protocol error" not in server_text:
            server_log.unlink(missing_ok=True)
    load = os.getloadavg()[0]
    print(f"run {number:3d}/{args.runs}: {seconds:6.1f} s, load {load:4.1f}, "
          + (f"FAILED: {', '.join(failed) or 'exit ' + str(proc.returncode)} (logs {kept}.*)"
             if kept else f"{len(results)} passed")
          + (f"; causes named: {'; '.join(causes)}" if causes else ""), flush=True)
    return results, causes, kept


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(
        prog="scripts/stress.sh",
        description="Runs chosen CTest tests, or a whole Wine layer, N times; keeps the whole "
                    "output of each failing run; prints each test's failure count.")
    parser.add_argument("tests", nargs="*", help="CTest names (default: the layer's whole "
                        "Wine run, as scripts/test.sh runs it)")
    parser.add_argument("-n", "--runs", type=int, default=10)
    parser.add_argument("--layer", choices=sorted(LAYERS), default="32",
                        help="32: the shipped 32-bit build (natively or emulated); twin: the "
                             "64-bit twin (default 32)")
    parser.add_argument("--load", action="store_true",
                        help="one busy process per core for the whole time")
    parser.add_argument("--case", help="an end-to-end program's one case to run, by name "
                                       "(UNINSTALLER_E2E_CASE)")
    parser.add_argument("--fresh-prefix", action="store_true",
                        help="a new Wine prefix for each run (always so for a whole layer)")
    parser.add_argument("--logs", type=pathlib.Path,
                        help="where to keep the logs, from the top of the tree (default "
                             "build/stress/LAYER-TIME)")
    parser.add_argument("--no-build", action="store_true", help="use the build as it is")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.runs < 1:
        parser.error(f"argument -n/--runs: {args.runs} runs: give 1 or more")

    preset, kind, whole = LAYERS[args.layer]
    build = ROOT / "build" / preset
    fresh = args.fresh_prefix or not args.tests
    if not args.inside:
        if subprocess.run(["bash", "scripts/install-deps.sh"], cwd=ROOT).returncode != 0:
            print("stress: the tools could not be installed (see above)", file=sys.stderr)
            return 1
        if not args.no_build:
            # The twin's layer also runs the shipped exe in its prefix (a registry-view test).
            for each in dict.fromkeys(["windows", preset]):
                subprocess.run(["cmake", "--preset", each], cwd=ROOT, check=True,
                               stdout=subprocess.DEVNULL)
                subprocess.run(["cmake", "--build", "--preset", each], cwd=ROOT, check=True)
        if args.logs is None:
            args.logs = ROOT / "build" / "stress" / f"{args.layer}-{time.strftime('%Y%m%d-%H%M%S')}"
        # Whole: the tests run in folders of their own, and write their records here.
        args.logs = (ROOT / args.logs).resolve()
        args.logs.mkdir(parents=True, exist_ok=True)
        print(f"stress: {args.runs} runs of "
              f"{' '.join(args.tests) if args.tests else 'the whole ' + args.layer + ' layer'}"
              f"{' (case ' + repr(args.case) + ')' if args.case else ''}, "
              f"{'with' if args.load else 'without'} load, "
              f"{'a fresh prefix each run' if fresh else 'one prefix'}; logs in {args.logs}",
              flush=True)
        if not fresh:
            # One prefix for every run: this program again, inside it.
            inner = [sys.executable, "-m", "uninstaller_tools.stress", "--inside", "--no-build",
                     "--layer", args.layer, "--runs", str(args.runs), "--logs", str(args.logs)]
            inner += ["--load"] if args.load else []
            inner += ["--case", args.case] if args.case else []
            shell = f"source scripts/wine-prefix.sh {kind} && {shlex.join(inner + args.tests)}"
            return subprocess.run(["bash", "-c", shell], cwd=ROOT).returncode

    command = ctest_command(args, preset, whole)
    counts: dict[str, list[int]] = {}  # test -> [runs, failures, skipped]
    all_causes: list[tuple[int, str]] = []
    with Load(args.load):
        for number in range(1, args.runs + 1):
            results, causes, _ = run_once(args, number, command, kind, fresh and not args.inside,
                                          args.logs, build)
            for test, result in results.items():
                row = counts.setdefault(test, [0, 0, 0])
                row[0] += 1
                if result in ("Skipped", "Not Run"):
                    row[2] += 1
                elif result != "Passed":
                    row[1] += 1
            all_causes += [(number, cause) for cause in causes]

    print(f"\n=== stress summary: {args.runs} runs, layer {args.layer}"
          f"{', case ' + repr(args.case) if args.case else ''}"
          f", {'with' if args.load else 'without'} load")
    print(f"{'test':40} {'runs':>5} {'failed':>7} {'skipped':>8}")
    for test in sorted(counts):
        runs, failures, skipped = counts[test]
        print(f"{test:40} {runs:5d} {failures:7d} {skipped:8d}")
    if all_causes:
        print("causes outside the programs named by the tests:")
        for number, cause in all_causes:
            print(f"  run {number}: {cause}")
    print(f"logs: {args.logs}")
    return 1 if any(row[1] for row in counts.values()) or not counts else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
