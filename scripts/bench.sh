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

bash scripts/install-deps.sh
# A build folder of its own, so a bench never disturbs the test build.
cmake --preset windows -B build/bench-win >/dev/null
cmake --build build/bench-win -j2 --target uninstaller bench_empty bench_floor bench_delete
source scripts/wine-prefix.sh
python3 bench/bench.py --build build/bench-win --out build/bench "$@"
