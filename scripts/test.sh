#!/usr/bin/env bash
# Every test, layer by layer: the C++ sources' format, host unit tests (sanitizers on), a short run
# of each fuzz target, the shipped 32-bit exe (its file checks, then its Win32 and end-to-end tests
# under Wine), and the 64-bit twin with the same Win32 and end-to-end tests under 64-bit Wine.
#
# The shipped exe's Wine layer runs natively where this host executes 32-bit programs, and
# elsewhere with its 32-bit processes under user-mode emulation (qemu-i386) in a 64-bit prefix;
# the summary says which. UNINSTALLER_NO_32BIT=1 takes the emulated way on any host. Only where
# neither way works, or with UNINSTALLER_SKIP_32BIT=1, CTest reports that layer's tests as
# skipped, with the reason; under CI (CI set, and not to false or 0) a layer that cannot run
# fails instead, unless UNINSTALLER_SKIP_32BIT=1 says to leave it out. The twin runs natively on
# every host. Ends with one line per layer, skips with their own reasons; exits non-zero if any
# layer failed.
set -uo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 0 ]; then
  echo "test: takes no arguments, was given: $*" >&2
  exit 2
fi

logs=build/test-logs
summary=()
failed=0

# skip_reasons BUILD: the reasons the skipped tests of the last CTest run in BUILD gave
# ("skipped: WHY" in their output), each once, on one line.
skip_reasons() {
  sed -n 's/^skipped: //p' "$1/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u |
    paste -sd';' | sed 's/;/; /g'
}

# run_layer NAME COMMAND...: runs one layer with its output shown and kept in $logs, and notes
# in the summary whether it passed, how long it took and how many of its tests CTest skipped,
# with the reasons those tests gave (layer_build names the layer's build folder). layer_fail_reason
# is the one line that says why a layer that was not run failed.
run_layer() {
  local name=$1 log="$logs/$(echo "$1" | tr -c 'A-Za-z0-9\n' '_').log" start=$SECONDS rc
  shift
  echo "=== $name"
  "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  local took=$((SECONDS - start)) skipped way=${layer_way:+$layer_way; } why
  skipped=$(grep -c '(Skipped)$' "$log")
  if [ "$rc" -ne 0 ] && [ -n "${layer_fail_reason:-}" ]; then
    summary+=("$(printf '%-36s FAILED   %4d s  (%s)' "$name" "$took" "$layer_fail_reason")")
    failed=1
  elif [ "$rc" -ne 0 ]; then
    summary+=("$(printf '%-36s FAILED   %4d s  (%sexit %d; log: %s)' "$name" "$took" "$way" "$rc" "$log")")
    failed=1
  elif [ -n "${layer_skip_reason:-}" ]; then
    summary+=("$(printf '%-36s skipped  %4d s  (%s)' "$name" "$took" "$layer_skip_reason")")
  elif [ "$skipped" -gt 0 ]; then
    why=$(skip_reasons "${layer_build:-build}")
    summary+=("$(printf '%-36s passed   %4d s  (%s%d skipped: %s)' "$name" "$took" "$way" \
      "$skipped" "${why:-no reason given; see $log}")")
  else
    summary+=("$(printf '%-36s passed   %4d s%s' "$name" "$took" "${layer_way:+  ($layer_way)}")")
  fi
  return "$rc"
}

# The C++ sources, tracked or new and not ignored, against .clang-format: one that clang-format
# would change fails the layer, and clang-format names the place. Finding none fails it too.
source_format() {
  local listed file files=()
  listed=$(git -c core.quotePath=false ls-files --cached --others --exclude-standard \
    -- '*.cpp' '*.h') || return 1
  while IFS= read -r file; do
    # A tracked file deleted in the tree is not there to check.
    if [ -n "$file" ] && [ -f "$file" ]; then files+=("$file"); fi
  done <<<"$listed"
  if [ ${#files[@]} -eq 0 ]; then
    echo "source format: git lists no C++ source"
    return 1
  fi
  echo "$(clang-format --version): ${#files[@]} files"
  clang-format --dry-run --Werror "${files[@]}"
}

host_tests() {
  cmake --preset host >/dev/null && cmake --build --preset host && ctest --preset host
}

fuzz_targets() {
  cmake --preset fuzz >/dev/null && cmake --build --preset fuzz && ctest --preset fuzz -R _fuzz
}

build_windows() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1"
}

# The 32-bit build's checks of the shipped file itself: no Wine needed, so they run everywhere.
shipped_file_checks() {
  build_windows windows && ctest --preset windows -LE wine
}

# ctest ARGS... in the layer's Wine prefix; where it fails, what the prefix's wineserver wrote,
# before the prefix is removed: the server says only there that it cut a client off ("Protocol
# error"), and a failure left without it cannot be explained afterwards.
wine_ctest() {
  ctest "$@" && return 0
  local rc=$?
  echo "=== the last 40 lines the wineserver wrote ($UNINSTALLER_WINESERVER_LOG)"
  tail -n 40 "$UNINSTALLER_WINESERVER_LOG"
  return "$rc"
}

wine32_tests() {
  if [ -n "$fail32" ]; then
    echo "FAILED: $fail32; under CI this layer must run (UNINSTALLER_SKIP_32BIT=1 leaves it out)"
    return 1
  elif [ -n "$no32_reason" ]; then
    echo "skipped: $no32_reason; CTest reports each of these tests as skipped"
    UNINSTALLER_SKIP_WINE="$no32_reason" ctest --preset windows -L wine
  else
    (source scripts/wine-prefix.sh win32 && wine_ctest --preset windows -L wine)
  fi
}

twin_tests() {
  build_windows windows64 && (source scripts/wine-prefix.sh win64 && wine_ctest --preset windows64)
}

if ! bash scripts/install-deps.sh; then
  echo "test: the tools could not be installed (see above)" >&2
  exit 1
fi
mkdir -p "$logs"
if way32=$(bash scripts/can-run-32bit.sh); then
  no32_reason="" way32=${way32/#emulated (/emulated: } way32=${way32%)}
else
  no32_reason=$way32 way32=""
fi
# Under CI the 32-bit layer is not left out by a missing package or emulator, only on purpose.
fail32=""
case "${CI:-}" in
  "" | false | 0) ;;
  *) [ -n "$no32_reason" ] && [ "${UNINSTALLER_SKIP_32BIT:-0}" != 1 ] && fail32=$no32_reason ;;
esac
if [ -n "$fail32" ]; then
  echo "test: $no32_reason: under CI the shipped exe's Wine layer fails (UNINSTALLER_SKIP_32BIT=1 leaves it out)"
elif [ -n "$no32_reason" ]; then
  echo "test: $no32_reason: the shipped exe's Wine tests will be reported as skipped"
else
  echo "test: the shipped exe's Wine tests run $way32"
fi

run_layer "C++ source format (clang-format)" source_format
layer_build=build/host run_layer "host unit tests (ASan/UBSan)" host_tests
layer_build=build/fuzz run_layer "fuzz targets, 5 s each" fuzz_targets
# A file check that fails does not stop the exe's Wine tests; a build that fails does.
if layer_build=build/windows run_layer "shipped 32-bit exe: file checks" shipped_file_checks ||
  build_windows windows >/dev/null 2>&1; then
  if [ -n "$fail32" ]; then
    layer_fail_reason="$fail32; under CI this layer must run" run_layer "shipped 32-bit exe under Wine" wine32_tests
  else
    layer_skip_reason=$no32_reason layer_way=$way32 layer_build=build/windows \
      run_layer "shipped 32-bit exe under Wine" wine32_tests
  fi
else
  summary+=("$(printf '%-36s not run  (the 32-bit build failed)' "shipped 32-bit exe under Wine")")
fi
layer_build=build/windows64 run_layer "64-bit twin under 64-bit Wine" twin_tests

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $failed
