#!/usr/bin/env bash
# The release command: builds the shipped exe (preset "windows") from the commit checked out, in a
# fresh folder, and writes the release folder with the exe, signed when signing settings are
# given, its SHA256SUMS and RELEASE.txt (README, "Releasing"; settings in package-release.sh).
#
#   scripts/release.sh [--dist FOLDER]      default: dist/ at the top of the source tree
#
# A release names the commit it was built from, so the tree must have no uncommitted changes; the
# build uses an export of that commit, untouched by anything else lying in the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

fail() {
  echo "release: $*" >&2
  exit 1
}

dist=$top/dist
while [ $# -gt 0 ]; do
  case $1 in
    --dist)
      [ $# -ge 2 ] || fail "--dist needs a folder"
      dist=$2
      shift 2
      ;;
    *) fail "unknown argument: $1 (usage: scripts/release.sh [--dist FOLDER])" ;;
  esac
done

bash scripts/install-deps.sh

git rev-parse -q --verify HEAD >/dev/null || fail "$top is not a git checkout with a commit"
[ -z "$(git status --porcelain)" ] ||
  fail "the source tree has uncommitted changes; commit or stash them (a release names its commit)"
# Faulty signing settings fail now, not after the build.
bash scripts/package-release.sh --check

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
git archive --format=tar HEAD | tar -x -C "$work/src"

echo "release: building $(git rev-parse --short HEAD) in a fresh folder"
if ! (
  # The build needs no password: keep it out of the compilers' environment.
  if [ -n "${UNINSTALLER_SIGN_PASSWORD_ENV:-}" ]; then unset "$UNINSTALLER_SIGN_PASSWORD_ENV"; fi
  cd "$work/src"
  cmake --preset windows
  cmake --build --preset windows --target uninstaller -j 2
) >"$work/build.log" 2>&1; then
  tail -n 20 "$work/build.log" >&2
  fail "the build failed (its last lines are above)"
fi

shopt -s nullglob
exes=("$work"/src/build/windows/app/*.exe)
[ ${#exes[@]} -eq 1 ] || fail "expected one exe in build/windows/app, found ${#exes[@]}"
# Nothing ships that the tests' footprint check would refuse: a 32-bit GUI exe for Windows 5.01
# importing only the reviewed functions of tests/resources/allowed_imports.txt. Debian's python3
# has the pefile module it reads the exe with.
if ! /usr/bin/python3 "$work/src/tests/resources/check_footprint.py" "${exes[0]}" >"$work/footprint.log" 2>&1; then
  reason=$(sed -n 's/^AssertionError: //p' "$work/footprint.log" | head -n 1)
  fail "the built exe fails its footprint check${reason:+: $reason}"
fi

# The compiler the toolchain file chose, and the Debian package it came from.
cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$work"/src/build/windows/CMakeFiles/*/CMakeCXXCompiler.cmake)
[ -x "$cxx" ] || fail "cannot tell which compiler the build used"
compiler=$("$cxx" --version | head -n 1)
package=$(dpkg -S "$cxx" 2>/dev/null | head -n 1 | cut -d: -f1) || true
if [ -n "$package" ]; then
  compiler="$compiler, Debian package $package $(dpkg-query -W -f='${Version}' "$package")"
fi

bash scripts/package-release.sh --exe "${exes[0]}" --dist "$dist" \
  --commit "$(git log -1 --format='%H (committed %cI)')" --compiler "$compiler"
