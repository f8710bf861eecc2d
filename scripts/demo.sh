#!/usr/bin/env bash
# Builds the uninstaller and the check program and runs them under Wine against a throwaway prefix
# holding simulated installations of the five supported versions; prints what was there before,
# what the check says, what is left after, the exit code and what the check says then.
#
# It runs the shipped 32-bit exe: natively where this host executes 32-bit programs, elsewhere
# under user-mode emulation of its 32-bit processes (qemu-i386) in a 64-bit prefix, as on 64-bit
# Windows. Only where neither works does it build and run the 64-bit twin of the same program,
# and it says which of the three it shows before its output.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 0 ]; then
  echo "demo: takes no arguments, was given: $*" >&2
  exit 2
fi

bash scripts/install-deps.sh || { echo "demo: the tools could not be installed" >&2; exit 1; }

if way=$(bash scripts/can-run-32bit.sh); then
  preset=windows arch=win32
  echo "demo: the shipped 32-bit exe, run $way."
else
  echo "demo: $way, so this shows the 64-bit build of the same program" \
    "(build/windows64), not the shipped 32-bit exe."
  preset=windows64 arch=win64
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target uninstaller plugin_check_exe
source scripts/wine-prefix.sh "$arch" || exit 1
/usr/bin/python3 scripts/demo.py "build/$preset"
