#!/usr/bin/env bash
# Installs everything the build, the tests, the benchmarks and the release need on a fresh Debian 12
# machine. Run as root. Safe to run again: it installs only what is missing.
#
# Always: both MinGW-w64 cross compilers (the shipped 32-bit exe and its 64-bit twin) and 64-bit
# Wine. 32-bit Wine only where this host can execute 32-bit programs: elsewhere it could not run,
# and once installed, Debian's wine wrapper would pick its loader and fail.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format
  googletest libgtest-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine64
  python3 python3-pefile hyperfine
  osslsigncode openssl
)
with_32bit=0
if bash scripts/can-run-32bit.sh >/dev/null; then
  with_32bit=1
  packages+=(wine32:i386)
fi

need=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
add_i386=0
if [ $with_32bit -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  add_i386=1
fi
if [ ${#need[@]} -eq 0 ] && [ $add_i386 -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${need[*]}); run this script as root" >&2
  exit 1
fi
if [ $add_i386 -eq 1 ]; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
if ! apt-get update -qq >/tmp/install-deps.log 2>&1; then
  echo "install-deps: apt-get update failed (see /tmp/install-deps.log)" >&2
  exit 1
fi
if ! apt-get install -y -qq --no-install-recommends "${need[@]}" >>/tmp/install-deps.log 2>&1; then
  echo "install-deps: could not install ${need[*]} (see /tmp/install-deps.log)" >&2
  exit 1
fi
