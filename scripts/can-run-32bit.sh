#!/usr/bin/env bash
# Answers whether this host can execute 32-bit x86 programs (and with them 32-bit Wine): exit 0
# when it can; otherwise exit 1 with the reason on one line of standard output.
#
# It finds out by running a tiny i386 program (it only exits), not by guessing from the kernel:
# kernels built without 32-bit support, booted with ia32_emulation=0 or run under hypervisors
# without it all refuse it with "Exec format error". UNINSTALLER_NO_32BIT=1 forces the answer no.
set -u

if [ "${UNINSTALLER_NO_32BIT:-0}" = "1" ]; then
  echo "32-bit programs are turned off here by UNINSTALLER_NO_32BIT=1"
  exit 1
fi

probe_dir=$(mktemp -d)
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

if error=$("$probe" 2>&1); then
  exit 0
fi
error=${error##*: }
echo "this host cannot execute 32-bit programs (${error:-the test program failed})"
exit 1
