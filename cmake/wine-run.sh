#!/usr/bin/env bash
# Runs a Windows program under 32-bit Wine for CTest.
# Wine's output goes to files first: services that Wine starts inherit the standard handles, and a
# pipe they hold open would keep CTest waiting for the end of output forever.
set -u
prefix=${WINEPREFIX:-}
if [ -z "$prefix" ]; then
  echo "wine-run: WINEPREFIX is not set; run the tests through scripts/test.sh" >&2
  exit 2
fi
export WINEDEBUG=${WINEDEBUG:--all}
out=$(mktemp) err=$(mktemp)
wine "$@" >"$out" 2>"$err"
rc=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $rc
