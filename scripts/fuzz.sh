#!/usr/bin/env bash
# The long fuzz run: builds the fuzz preset and runs each libFuzzer target (or those named) from its
# seed corpus and what earlier long runs found, all at once, for SECONDS each: ten hours unless
# told. Not part of scripts/test.sh, which runs each target for 5 seconds. What a target finds,
# its corpus and its log go to build/fuzz/long/ (--out DIR): DIR/TARGET/, DIR/TARGET-crash-...,
# DIR/TARGET.log. Ends with one line per target, and non-zero when one found a fault.
#
#   scripts/fuzz.sh [--seconds N] [--out DIR] [--build DIR] [TARGET...]
#
# --build DIR: the targets of that configured and built fuzz build, with nothing installed or
# built first (the test command starts the run so, in its own build).
set -uo pipefail
cd "$(dirname "$0")/.."

known=$(find tests/fuzz -maxdepth 1 -name '*_fuzz.cpp' -printf '%f\n' | sed 's/_fuzz\.cpp$//' | sort)
seconds=36000 out=build/fuzz/long build="" targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds | --out | --build)
      if [ $# -lt 2 ] || [ -z "$2" ]; then
        echo "fuzz: $1 needs a value" >&2
        exit 2
      fi
      case $1 in
        --seconds) seconds=$2 ;;
        --out) out=$2 ;;
        --build) build=$2 ;;
      esac
      shift 2
      ;;
    -*)
      echo "fuzz: unknown option $1; it takes --seconds N, --out DIR, --build DIR and target names" >&2
      exit 2
      ;;
    *)
      if ! grep -qxF -- "$1" <<<"$known"; then
        echo "fuzz: no fuzz target named $1; there are: $(echo $known)" >&2
        exit 2
      fi
      targets+=("$1")
      shift
      ;;
  esac
done
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: --seconds takes a whole number of seconds, 1 or more, not $seconds" >&2
  exit 2
fi
[ ${#targets[@]} -gt 0 ] || mapfile -t targets <<<"$known"

if [ -z "$build" ]; then
  bash scripts/install-deps.sh || { echo "fuzz: the tools could not be installed" >&2; exit 1; }
  cmake --preset fuzz >/dev/null && cmake --build --preset fuzz || exit 1
  build=build/fuzz
fi
for target in "${targets[@]}"; do
  if [ ! -x "$build/tests/fuzz/${target}_fuzz" ]; then
    echo "fuzz: $build holds no built ${target}_fuzz" >&2
    exit 1
  fi
done

mkdir -p "$out"
echo "fuzz: ${targets[*]}, $seconds s each, at once; findings and logs in $out"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$out/$target"
  "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$out/$target-" "$out/$target" "tests/fuzz/corpus/$target" \
    >"$out/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${targets[$i]}: nothing found in $seconds s"
  else
    echo "fuzz: ${targets[$i]}: FOUND a fault (exit $?): see $out/${targets[$i]}.log and $out/${targets[$i]}-*"
    failed=1
  fi
done
exit $failed
