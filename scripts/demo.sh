#!/usr/bin/env bash
# Builds the uninstaller and runs it under Wine against a throwaway prefix holding simulated
# installations of the five supported versions; prints what was there before, what is left after
# and the exit code.
#
# Where this host cannot execute 32-bit programs (or UNINSTALLER_NO_32BIT=1), it builds and runs
# the 64-bit twin of the same program instead, and says so first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh || { echo "demo: the tools could not be installed" >&2; exit 1; }

if no32_reason=$(bash scripts/can-run-32bit.sh); then
  preset=windows arch=win32
else
  echo "demo: $no32_reason, so this shows the 64-bit build of the same program" \
    "(build/windows64), not the shipped 32-bit exe."
  preset=windows64 arch=win64
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target uninstaller
source scripts/wine-prefix.sh "$arch" || exit 1
python3 scripts/demo.py "build/$preset/app/CorelDRAWZentrova_卸载程序.exe"
