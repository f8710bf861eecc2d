#!/usr/bin/env bash
# Every test: host unit tests (sanitizers on), then the Win32 build with its tests under Wine
# (unit tests of the shell and form contents, the platform binding, resources, end to end).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset host >/dev/null
cmake --build --preset host
ctest --preset host

cmake --preset windows >/dev/null
cmake --build --preset windows
source scripts/wine-prefix.sh
ctest --preset windows
