#!/usr/bin/env bash
# Builds the uninstaller and runs it under Wine against a throwaway prefix holding simulated
# installations of the five supported versions; prints what was there before, what is left after
# and the exit code.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target uninstaller
source scripts/wine-prefix.sh
python3 scripts/demo.py "build/windows/app/CorelDRAWZentrova_卸载程序.exe"
