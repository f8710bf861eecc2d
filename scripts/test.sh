#!/usr/bin/env bash
# Every test: host unit tests (sanitizers on), a short run of each fuzz target, then the Win32
# build with its tests under Wine (shell and form contents, the platform binding, resources,
# footprint, end to end).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset host >/dev/null
cmake --build --preset host
ctest --preset host

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz -R _fuzz

cmake --preset windows >/dev/null
cmake --build --preset windows
source scripts/wine-prefix.sh
ctest --preset windows
