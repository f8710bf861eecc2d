#!/usr/bin/env bash
# Benchmarks: start-up against the platform floor, deletion cost per file against cmd's del, and
# the exe's footprint. Prints a table with the targets beside the figures and keeps the same as
# JSON in build/bench/ (results.json, and a dated copy in history/) for later comparison.
# Not part of the tests: timings are for people, on a machine as quiet as can be had.
#
#   scripts/bench.sh            # full run, a few minutes
#   scripts/bench.sh --quick    # few rounds, only to see that it works
set -euo pipefail
cd "$(dirname "$0")/.."
# A wrong argument is named before anything is installed or built.
for argument in "$@"; do
  if [ "$argument" != --quick ]; then
    echo "bench: unknown argument $argument; the one it takes is --quick" >&2
    exit 2
  fi
done

bash scripts/install-deps.sh || { echo "bench: the tools could not be installed" >&2; exit 1; }

preset=windows arch=win32 build=build/bench-win
# Timings are of native processes only: where 32-bit code would run emulated, the twin is timed.
if ! no32_reason=$(bash scripts/can-run-32bit.sh --native); then
  echo "bench: $no32_reason, so these are the figures of the 64-bit twin, not of the shipped" \
    "32-bit exe (its size target is not judged)."
  preset=windows64 arch=win64 build=build/bench-win64
fi
# A build folder of its own, so a bench never disturbs the test build.
cmake --preset "$preset" -B "$build" >/dev/null
cmake --build "$build" -j2 --target uninstaller bench_empty bench_floor bench_delete
source scripts/wine-prefix.sh "$arch" || exit 1
PYTHONPATH=scripts /usr/bin/python3 bench/bench.py --build "$build" --out build/bench "$@"
