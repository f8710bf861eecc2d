#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest, with the loader that scripts/wine-prefix.sh chose.
# Wine's output goes to files first: services that Wine starts inherit the standard handles, and a
# pipe they hold open would keep CTest waiting for the end of output forever.
set -u
# Set by the test command where this build's programs cannot run at all: CTest reports the test
# as skipped (exit code 77), with the reason, never as passed.
if [ -n "${UNINSTALLER_SKIP_WINE:-}" ]; then
  echo "skipped: $UNINSTALLER_SKIP_WINE"
  exit 77
fi
if [ -z "${WINEPREFIX:-}" ] || [ -z "${WINE:-}" ]; then
  echo "wine-run: no Wine prefix; run the tests through scripts/test.sh" >&2
  exit 2
fi
export WINEDEBUG=${WINEDEBUG:--all}
out=$(mktemp) err=$(mktemp)
"$WINE" "$@" >"$out" 2>"$err"
rc=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
# 77 tells CTest "skipped". Only this script decides that, above: a test program that ends with 77
# of itself has failed, and must not read as skipped.
if [ $rc -eq 77 ]; then
  echo "wine-run: the program ended with 77, the code that reads as skipped: taken as a failure" >&2
  exit 1
fi
# CTest says only "Failed": the code itself tells a crash (an exception's low byte) from an exit.
[ $rc -eq 0 ] || echo "wine-run: the program ended with exit code $rc" >&2
exit $rc
