#!/usr/bin/env bash
# Installs everything the build, the tests, the benchmarks and the release need on a fresh Debian 12
# ("bookworm") or Debian 13 ("trixie") machine, at the versions they need. Run as root. Safe to run
# again: it installs only what is missing or too old.
#
#   scripts/install-deps.sh            install what is missing
#   scripts/install-deps.sh --check    install nothing; exit 1 with one line per missing tool
#
# Two packages need versions newer than bookworm's own; on bookworm they come from Debian's
# bookworm-backports suite, pinned so that nothing else does, and trixie has them in its own suites:
# - osslsigncode 2.9 or later: the release hands it the key's password on standard input
#   (-readpass -) and reads PKCS#12 files with the older encryption (-legacy); bookworm's 2.5 can
#   do neither.
# - qemu-user 10 or later, only where this host cannot execute 32-bit x86 code: it runs Wine's
#   32-bit processes (the shipped exe and its tests) by user-mode emulation. Bookworm's 7.2 takes
#   MAP_FIXED_NOREPLACE as a mere hint, and every Wine process then needs one to two minutes to
#   start.
# On any other release this says so, tries the release's own packages, and checks their versions
# all the same. Package names follow the release's defaults (libclang-rt-dev is the default clang's
# runtime), so none names one compiler version.
#
# The shipped exe's 32-bit layer (wine32:i386, and the emulator where it is needed) is optional:
# when it cannot be installed this says so in one line and goes on. The test command then reports
# that layer as skipped with the reason, or, under CI (CI=true), fails it.
# UNINSTALLER_SKIP_32BIT=1 leaves it out altogether.
set -euo pipefail
cd "$(dirname "$0")/.."

check_only=0
case "$*" in
  "") ;;
  --check) check_only=1 ;;
  *)
    echo "install-deps: unknown arguments: $*; the one it takes is --check" >&2
    exit 2
    ;;
esac

packages=(
  cmake ninja-build g++ clang libclang-rt-dev clang-format
  googletest libgtest-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine64
  python3 python3-pefile gcovr
  osslsigncode openssl
  # The Linux locales' definitions: the language tests compile a few with localedef, so that
  # Wine can be given one locale's code pages and another's user interface language.
  locales
)
# Package, and the lowest version that works where bookworm's own is too old.
declare -A min_version=([osslsigncode]=2.9 [qemu-user]=1:10)
optional=()
if [ "${UNINSTALLER_SKIP_32BIT:-0}" != 1 ]; then
  optional+=(wine32:i386)
  if ! bash scripts/can-run-32bit.sh --native >/dev/null; then
    optional+=(qemu-user)
  fi
fi

# The release decides where the packages with a minimum version come from: bookworm's backports,
# or the release's own suites.
release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
release_name=$(. /etc/os-release 2>/dev/null && echo "${PRETTY_NAME:-}")
backports=()
case "$release" in
  bookworm)
    for p in osslsigncode qemu-user; do
      if [[ " ${packages[*]} ${optional[*]} " == *" $p "* ]]; then backports+=("$p"); fi
    done
    ;;
  trixie) ;;
  *) other_release=1 ;;
esac

installed_version() {
  dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null |
    sed -n 's/^install ok installed //p' || true
}

# shortfall PACKAGE: nothing when it is installed at a version that will do; otherwise its name,
# and where it is installed but too old, the version found and the one it needs.
shortfall() {
  local v
  v=$(installed_version "$1")
  if [ -z "$v" ]; then
    echo "$1"
  elif [ -n "${min_version[$1]:-}" ] && dpkg --compare-versions "$v" lt "${min_version[$1]}"; then
    echo "$1 $v (needs ${min_version[$1]#1:} or later)"
  fi
}

# missing PACKAGE...: those not installed, or older than they need to be.
missing() {
  local p
  for p in "$@"; do
    if [ -n "$(shortfall "$p")" ]; then echo "$p"; fi
  done
}

# describe PACKAGE...: them on one line, with the version found where one is too old.
describe() {
  local p s
  for p in "$@"; do
    s=$(shortfall "$p")
    echo "${s:-$p}"
  done | paste -sd, | sed 's/,/, /g'
}

mapfile -t need < <(missing "${packages[@]}")
mapfile -t need_optional < <(missing "${optional[@]}")
[ ${#need[@]} -eq 0 ] && [ ${#need_optional[@]} -eq 0 ] && exit 0

if [ -n "${other_release:-}" ]; then
  echo "install-deps: ${release_name:-this system} is neither Debian 12 nor 13: trying its own" \
    "packages, whose versions are checked as on those" >&2
fi

if [ $check_only -eq 1 ] || [ "$(id -u)" -ne 0 ]; then
  all=("${need[@]}" "${need_optional[@]}")
  echo "install-deps: missing: $(describe "${all[@]}"); run scripts/install-deps.sh as root" >&2
  # The optional layer alone missing fails no check: the test command deals with it.
  if [ $check_only -eq 1 ] && [ ${#need[@]} -eq 0 ]; then exit 0; fi
  exit 1
fi

log=/tmp/install-deps.log
: >"$log"
export DEBIAN_FRONTEND=noninteractive

# The suite, from the same Debian mirror this machine already uses for bookworm, and a pin that
# lets only the packages named above come from it.
add_backports() {
  local list=/etc/apt/sources.list.d/uninstaller-backports.sources
  local pin=/etc/apt/preferences.d/uninstaller-backports
  cat >"$pin" <<EOF
Package: *
Pin: release n=bookworm-backports
Pin-Priority: -1

Package: ${backports[*]}
Pin: release n=bookworm-backports
Pin-Priority: 500
EOF
  [ -f "$list" ] && return 0
  local mirror
  mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Codename: bookworm' 'Identifier: Packages' |
    head -n 1)
  # None configured: the one line about the suite says what failed.
  [ -n "$mirror" ] || return 1
  printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: %s\n' \
    "$mirror" /usr/share/keyrings/debian-archive-keyring.gpg >"$list"
  apt-get update -qq >>"$log" 2>&1
}

# What becomes of the shipped exe's 32-bit Wine layer without its packages: CI must not pass
# without it, so there the test command fails it; elsewhere it is reported as skipped.
case "${CI:-}" in
  "" | false | 0) without_32bit="the shipped exe's 32-bit Wine layer will be skipped" ;;
  *) without_32bit="the shipped exe's 32-bit Wine layer cannot run, and under CI the tests fail" ;;
esac

# cannot WHAT: the one line that says so; the end of this script only where a package that every
# layer needs is missing, for the 32-bit layer alone is dealt with by the test command.
cannot() {
  if [ ${#need[@]} -gt 0 ]; then
    echo "install-deps: $1 (see $log)" >&2
    exit 1
  fi
  echo "install-deps: $1 (see $log): $without_32bit" >&2
  exit 0
}

if [[ " ${need_optional[*]} " == *" wine32:i386 "* ]] &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq >>"$log" 2>&1 || cannot "apt-get update failed"
if [ ${#backports[@]} -gt 0 ]; then
  add_backports || cannot "could not add Debian's bookworm-backports suite"
elif [ -f /etc/apt/sources.list.d/uninstaller-backports.sources ]; then
  # Added here while this machine ran bookworm: another release takes nothing from that suite.
  rm -f /etc/apt/sources.list.d/uninstaller-backports.sources \
    /etc/apt/preferences.d/uninstaller-backports
  apt-get update -qq >>"$log" 2>&1 || cannot "apt-get update failed"
fi
if [ ${#need[@]} -gt 0 ] &&
  ! apt-get install -y -qq --no-install-recommends "${need[@]}" >>"$log" 2>&1; then
  cannot "could not install $(describe "${need[@]}")"
fi
need=()
if [ ${#need_optional[@]} -gt 0 ] &&
  ! apt-get install -y -qq --no-install-recommends "${need_optional[@]}" >>"$log" 2>&1; then
  cannot "could not install $(describe "${need_optional[@]}")"
fi

# What apt chose must be what the scripts need: a pin that does not take shows up here.
mapfile -t still < <(missing "${packages[@]}")
if [ ${#still[@]} -gt 0 ]; then
  echo "install-deps: still missing after install: $(describe "${still[@]}") (see $log)" >&2
  exit 1
fi
mapfile -t still < <(missing "${optional[@]}")
if [ ${#still[@]} -gt 0 ]; then
  echo "install-deps: still missing: $(describe "${still[@]}"): $without_32bit" >&2
fi
exit 0
