#!/usr/bin/env bash
# Answers how this host can run 32-bit programs, and with them 32-bit Wine:
#
#   scripts/can-run-32bit.sh            prints "native" or "emulated (qemu-i386 version N...)" and
#                                       exits 0; or exits 1 with the reason on one line of
#                                       standard output
#   scripts/can-run-32bit.sh --native   answers only "native" or no, and leaves Wine out of it
#
# It finds out by running a tiny i386 program (it only exits), not by guessing from the kernel:
# kernels built without 32-bit support, booted with ia32_emulation=0 or run under hypervisors
# without it all refuse it with "Exec format error". Where the host refuses, the same program is
# tried under qemu-i386 (user-mode emulation of 32-bit processes only), version 10 or later: older
# ones start Wine so slowly that its tests time out. The program runs from a folder that allows
# programs to run (scripts/exec-dir.sh); where there is none, that is the answer.
#
# UNINSTALLER_NO_32BIT=1 answers no to native, so the emulated way is taken on any host.
# UNINSTALLER_SKIP_32BIT=1 answers no to both.
set -u

native_only=0
[ "${1:-}" = "--native" ] && native_only=1

if [ "${UNINSTALLER_SKIP_32BIT:-0}" = "1" ]; then
  echo "the 32-bit layer is turned off here by UNINSTALLER_SKIP_32BIT=1"
  exit 1
fi

# A folder that allows programs to run: a probe refused by a noexec /tmp says nothing of 32-bit.
source "$(dirname "${BASH_SOURCE[0]}")/exec-dir.sh"
if ! probe_dir=$(make_exec_dir can-run-32bit); then
  echo "could not find a folder that allows programs to run, to start the 32-bit test program from" \
    "(tried TMPDIR, /tmp, /var/tmp, /dev/shm and build/)"
  exit 1
fi
trap 'rm -rf "$probe_dir"' EXIT
probe="$probe_dir/exit32"
# An i386 ELF executable of 93 bytes: ELF header, one loadable segment, then
# mov eax, 1; xor ebx, ebx; int 0x80 (exit(0)).
printf '%b' \
  '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
  '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' \
  '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00' \
  '\x00\x00\x00\x00' \
  '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08' \
  '\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' \
  '\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80' >"$probe"
chmod +x "$probe"

# answer TEXT: exits 0 with TEXT as the way, unless Wine is asked about and 32-bit Wine is missing.
answer() {
  if [ $native_only -eq 0 ] && [ ! -x /usr/lib/wine/wine ]; then
    echo "32-bit Wine (wine32:i386) is not installed (scripts/install-deps.sh installs it)"
    exit 1
  fi
  echo "$1"
  exit 0
}

if [ "${UNINSTALLER_NO_32BIT:-0}" = "1" ]; then
  native="32-bit programs are turned off here by UNINSTALLER_NO_32BIT=1"
elif error=$("$probe" 2>&1); then
  answer native
else
  error=${error##*: }
  native="this host cannot execute 32-bit programs (${error:-the test program failed})"
fi
if [ $native_only -eq 1 ]; then
  echo "$native"
  exit 1
fi

qemu=$(command -v qemu-i386 || true)
if [ -z "$qemu" ]; then
  echo "$native, and qemu-i386 is missing (scripts/install-deps.sh installs it)"
  exit 1
fi
version=$("$qemu" --version 2>/dev/null | sed -n '1s/ (.*//p')
major=$(echo "$version" | sed -n 's/^qemu-i386 version \([0-9]*\).*/\1/p')
if [ -z "$major" ]; then
  echo "$native, and $qemu does not say which version it is (it may not run at all)"
  exit 1
fi
if [ "$major" -lt 10 ]; then
  echo "$native, and $qemu is older than version 10 (scripts/install-deps.sh installs a newer one)"
  exit 1
fi
if ! error=$("$qemu" "$probe" 2>&1); then
  echo "$native, and $qemu cannot run it either (${error:-the test program failed})"
  exit 1
fi
answer "emulated ($version)"
