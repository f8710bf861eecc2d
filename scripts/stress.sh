#!/usr/bin/env bash
# Runs chosen tests, or a whole Wine layer, many times, and counts each test's failures: to find
# out whether a failure seen once comes back, and to keep the whole output of the runs where it
# does. Not part of scripts/test.sh. Installs what it needs first, as the test command does.
#
#   scripts/stress.sh [-n RUNS] [--layer 32|twin] [--load] [--case NAME] [--fresh-prefix]
#                     [--logs DIR] [--no-build] [TEST...]
#
# TEST: CTest names in the layer's build (32: build/windows, the shipped programs natively or
# emulated; twin: build/windows64). Without a name, each run is the layer's whole Wine run, as
# scripts/test.sh runs it, in a fresh prefix. --case runs one case of an end-to-end program that
# has a table of cases (e2e_hostile_registry's "question mark folder", say). --load keeps one busy
# process per core running meanwhile. Logs of failing runs: build/stress/LAYER-TIME/ by default.
# Examples:
#   scripts/stress.sh -n 100 --load --case "question mark folder" e2e_hostile_registry
#   scripts/stress.sh -n 100 --load --layer twin removal_win_tests
#   scripts/stress.sh -n 5 --load --layer twin
set -u
cd "$(dirname "$0")/.."
# Debian's python3 reads the arguments first, so that a wrong one is named before anything is
# installed or built, and then installs what is missing (uninstaller_tools.stress). Where it is not
# there yet, scripts/install-deps.sh installs it first.
if [ ! -x /usr/bin/python3 ] && ! bash scripts/install-deps.sh; then
  echo "stress: the tools could not be installed (see above)" >&2
  exit 1
fi
export PYTHONPATH="$PWD/scripts${PYTHONPATH:+:$PYTHONPATH}"
exec /usr/bin/python3 -m uninstaller_tools.stress "$@"
