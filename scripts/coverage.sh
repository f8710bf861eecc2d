#!/usr/bin/env bash
# Line and branch coverage of the product code, file by file, for each of its two layers:
#
#   host layer   removal/, check/'s portable files and forms/font_fields.cpp, by the host unit
#                tests (a native build);
#   Win32 layer  app/, forms/ (but font_fields.cpp), removal/platform_win*.cpp and the check
#                program's entry and console binding (check/main.cpp, check/console_win.cpp), by
#                the 64-bit twin's Win32 tests and end-to-end runs under 64-bit Wine.
#
# Reported, never gated: no figure fails the command. It fails only when a build or a test does,
# and still prints what it measured. Runs on any x86-64 host, whether or not it can execute 32-bit
# code. The builds are in build/coverage-host/ and build/coverage-win64/ (unoptimised, counted by
# gcov); the reports, HTML included, in build/coverage/{host,win32}/.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# The folder as a regular expression, for gcovr's filters.
rroot=$(printf '%s' "$root" | sed 's/[]\.*^$()+?{}|[]/\\&/g')
reports=build/coverage
start=$SECONDS
failed=()

if ! bash scripts/install-deps.sh; then
  echo "coverage: the tools could not be installed (see above)" >&2
  exit 1
fi
rm -rf "$reports"
mkdir -p "$reports/host" "$reports/win32"

# build_and_clear PRESET: builds the preset and forgets the counts of earlier runs.
build_and_clear() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" &&
    find "build/$1" -name '*.gcda' -delete
}

# report NAME GCOV GCOVR-ARGS...: gcovr over the counts for one layer, into $reports/NAME/.
# gcovr 5.2 matches --filter and --exclude against absolute paths only. Exception branches are
# left out: the product is built without exceptions, only the host build has their branches.
report() {
  local name=$1 gcov=$2
  shift 2
  gcovr -r "$root" --gcov-executable "$gcov" --exclude-throw-branches "$@" \
    --json "$reports/$name/coverage.json" --json-summary "$reports/$name/summary.json" \
    --html-details "$reports/$name/index.html" --html-title "Coverage: $name layer"
}

echo "=== host layer: build, host unit tests"
if build_and_clear coverage-host && ctest --preset coverage-host; then
  report host gcov build/coverage-host \
    --filter "$rroot/removal/" --filter "$rroot/check/(plugin_check|answer_text|console_out|texts)\.cpp" \
    --filter "$rroot/forms/font_fields\.cpp" ||
    failed+=("host report")
else
  failed+=("host layer build or tests")
fi

echo "=== Win32 layer: build of the twin, Win32 tests and end-to-end runs under 64-bit Wine"
# Left out: the call road (the instrumented exe's own calls to write its counts are traced, so
# it cannot match), and the tests of other exes (the shipped 32-bit one, the signed release).
skip='^(e2e_call_road|e2e_registry_views_shipped_exe|release_signed_e2e)$'
if build_and_clear coverage-win64 &&
  (source scripts/wine-prefix.sh win64 && ctest --preset coverage-win64 -L wine -E "$skip"); then
  # The counts are written just before ExitProcess, so its own line never shows as run; the
  # end-to-end tests check the exit codes it is given.
  report win32 x86_64-w64-mingw32-gcov build/coverage-win64 \
    --filter "$rroot/app/" --filter "$rroot/forms/" --filter "$rroot/removal/platform_win.*\.cpp" \
    --filter "$rroot/check/(main|console_win)\.cpp" \
    --exclude "$rroot/forms/font_fields\.cpp" \
    --exclude-lines-by-pattern '\s*(::)?ExitProcess\(' ||
    failed+=("Win32 report")
else
  failed+=("Win32 layer build or tests")
fi

# One table per layer: lines and branches run of all, per file, and the lines never run.
PYTHONPATH=scripts /usr/bin/python3 -m uninstaller_tools.coverage_report "$reports" \
  "host=host layer (host unit tests): removal/, check/ but main.cpp and console_win.cpp, forms/font_fields.cpp" \
  "win32=Win32 layer (twin's Win32 and end-to-end tests under Wine): app/, forms/, removal/platform_win*.cpp, check/main.cpp, check/console_win.cpp" ||
  failed+=("summary")

echo
echo "coverage: took $((SECONDS - start)) s"
if [ ${#failed[@]} -ne 0 ]; then
  printf 'coverage: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
