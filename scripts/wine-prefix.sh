# Sourced, not run: makes a throwaway Wine prefix for this shell and keeps a persistent wineserver
# for it, so that each process start under Wine is fast. The prefix and the server go away when
# the shell exits; source it in a subshell to have two kinds of prefix one after the other.
#
#   source scripts/wine-prefix.sh win32   # the shipped 32-bit exe and its tests (the default)
#   source scripts/wine-prefix.sh win64   # the 64-bit twin; 32-bit programs too, where they run
#
# The 32-bit programs run the way scripts/can-run-32bit.sh finds:
# - native: "win32" is a 32-bit prefix with 32-bit Wine, as on 32-bit Windows;
# - emulated: "win32" is a 64-bit prefix, as on 64-bit Windows, whose 32-bit processes alone run
#   under qemu-i386; everything else (the 64-bit loader, the wineserver, Wine's services) stays
#   native. A "win64" prefix runs 32-bit programs the same way.
#
# Sets WINEPREFIX, WINEARCH, WINEDEBUG, WINEDLLOVERRIDES, WINESERVER and WINE, the command to start
# programs with (the loader, without address randomisation where it can: wine_prefix_fixed_layout;
# UNINSTALLER_WINE_RANDOM_LAYOUT says why not, where it cannot), and UNINSTALLER_WINE32: how the
# prefix runs 32-bit programs ("native", or
# "emulated" with the emulator's version); empty where it cannot, with the reason in
# UNINSTALLER_WINE32_WHY_NOT. UNINSTALLER_WINESERVER_LOG names the file that holds the output of
# the prefix's making and of its persistent wineserver. Unsets TMPDIR, which Wine 10 cannot start with. On failure it says
# why in one line and returns non-zero.

# Private copies of the two loaders, and beside them a "wine" that runs the 32-bit one under
# qemu-i386. A loader starts a 32-bit program through "wine" in the folder of its own real path
# (under the emulator, the path of the program it emulates), so both must be copies, not links;
# they find their libraries and data relative to that folder too, hence the links to Debian's.
# So a 32-bit program's own 32-bit children start through the same script, while a direct exec
# of the 32-bit loader would fail with "Exec format error". -0 "$0" gives the emulated loader
# that script as its name, and WINELOADERNOEXEC keeps it from re-executing itself outside the
# emulator.
wine_prefix_emulated_loader() {
  local root=$1/loader
  mkdir -p "$root/lib/wine" "$root/share" || return 1
  cp /usr/lib/wine/wine64 "$root/lib/wine/wine64" || return 1
  cp /usr/lib/wine/wine "$root/lib/wine/wine-i386" || return 1
  ln -s /usr/lib/x86_64-linux-gnu "$root/lib/x86_64-linux-gnu"
  ln -s /usr/lib/i386-linux-gnu "$root/lib/i386-linux-gnu"
  ln -s /usr/share/wine "$root/share/wine"
  cat >"$root/lib/wine/wine" <<EOF
#!/bin/sh
WINELOADERNOEXEC=1 exec $(command -v qemu-i386) -0 "\$0" "$root/lib/wine/wine-i386" "\$@"
EOF
  chmod +x "$root/lib/wine/wine"
  WINE=$root/lib/wine/wine64
}

# Debian 12's Wine loader is a program at a fixed address (0x7d000000) and comes without Wine's
# preloader, so Wine claims the page it shares with every process, at 0x7ffe0000, only after the C
# library's heap has begun right above the loader. A kernel that places that heap anywhere in the
# 1 GB above the program (Linux 6 on x86-64) puts it over the page now and then:
# Wine then ends the process with exit code 1 before the program runs, and writes nothing but
# "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018".
# So programs start through a script that runs the loader without address randomisation, which
# every process passes on to those it starts (the heap then begins at the same place every time,
# 48 MB below the page). Where setarch may not turn it off (a container may forbid it), WINE stays
# the loader, UNINSTALLER_WINE_RANDOM_LAYOUT says why, and the tests name such an ending by
# Wine's line (WINEDEBUG below keeps the errors of Wine's memory manager, "err+virtual").
wine_prefix_fixed_layout() {
  local loader=$1 script=$2/start-wine arch why
  arch=$(uname -m)
  if ! why=$(setarch "$arch" -R true 2>&1); then
    UNINSTALLER_WINE_RANDOM_LAYOUT="setarch cannot turn address randomisation off here: ${why:-no reason given}"
    echo "wine-prefix: $UNINSTALLER_WINE_RANDOM_LAYOUT; now and then a Wine process may end" \
      "with exit code 1 before it starts" >&2
    return 0
  fi
  printf '#!/bin/sh\nexec setarch %s -R '"'"'%s'"'"' "$@"\n' "$arch" "$loader" >"$script" &&
    chmod +x "$script" || return 1
  WINE=$script
}

wine_prefix_make() {
  local kind=${1:-win32} route
  case "$kind" in
    win32 | win64) ;;
    *)
      echo "wine-prefix: unknown prefix kind '$kind' (win32 or win64)" >&2
      return 2
      ;;
  esac
  UNINSTALLER_WINE32_WHY_NOT=""
  if ! route=$(bash "$(dirname "${BASH_SOURCE[0]}")/can-run-32bit.sh"); then
    UNINSTALLER_WINE32_WHY_NOT=$route route=""
  fi
  if [ "$kind" = win32 ] && [ -z "$route" ]; then
    echo "wine-prefix: the shipped 32-bit exe cannot run here: $UNINSTALLER_WINE32_WHY_NOT" >&2
    return 1
  fi
  export UNINSTALLER_WINE32=$route UNINSTALLER_WINE32_WHY_NOT

  # Where programs may run: the emulated way starts copies of the loaders from here.
  source "$(dirname "${BASH_SOURCE[0]}")/exec-dir.sh"
  wine_prefix_root=$(make_exec_dir uninstaller-wine) || {
    echo "wine-prefix: could not find a folder that allows programs to run (tried TMPDIR, /tmp," \
      "/var/tmp, /dev/shm and build/)" >&2
    return 1
  }
  trap wine_prefix_cleanup EXIT
  # Wine 10's loader and wineserver abort ("free(): invalid pointer") whenever TMPDIR is set, even
  # to an empty value; Wine 8 ignores it. Every Wine process started from this shell runs without.
  unset TMPDIR
  # Debian's wine wrapper prefers the 32-bit loader whenever it is installed, so the loaders are
  # named directly; the 64-bit one is also Wine's own loader for the processes it starts itself.
  if [ "$kind" = win32 ] && [ "$route" = native ]; then
    WINEARCH=win32 WINE=/usr/lib/wine/wine
    unset WINELOADER
  else
    WINEARCH=win64 WINE=/usr/lib/wine/wine64
    if [[ "$route" == emulated* ]]; then
      wine_prefix_emulated_loader "$wine_prefix_root" || {
        echo "wine-prefix: could not make the emulated 32-bit loader in $wine_prefix_root" >&2
        return 1
      }
    fi
    export WINELOADER=$WINE
  fi
  if [ ! -x "$WINE" ]; then
    echo "wine-prefix: $WINE is missing; run scripts/install-deps.sh as root" >&2
    return 1
  fi
  UNINSTALLER_WINE_RANDOM_LAYOUT=""
  wine_prefix_fixed_layout "$WINE" "$wine_prefix_root" || {
    echo "wine-prefix: could not write the script that starts Wine in $wine_prefix_root" >&2
    return 1
  }
  export UNINSTALLER_WINE_RANDOM_LAYOUT
  # The 64-bit server serves 32-bit and 64-bit processes alike, and runs natively on every host.
  WINESERVER=/usr/lib/wine/wineserver64
  [ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver32
  export WINE WINEARCH WINESERVER WINEPREFIX="$wine_prefix_root/prefix" WINEDEBUG=-all,err+virtual
  # No Mono or Gecko installer dialogs while the prefix is made; and no debugger for a program
  # that crashes (it would wait for ever with no display): the program just ends with a failure.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

  # Output to a file, never a pipe: services started here inherit it and outlive the command.
  # The persistent wineserver writes here too: a client it cut off for a protocol error ends with
  # exit code 1, and only this file says why.
  # On a loaded machine Wine now and then fails to start at all: a second try from scratch.
  local log="$wine_prefix_root/wineboot.log"
  export UNINSTALLER_WINESERVER_LOG=$log
  if ! "$WINE" wineboot.exe -i >"$log" 2>&1; then
    "$WINESERVER" -k >/dev/null 2>&1
    rm -rf "$WINEPREFIX"
    if ! "$WINE" wineboot.exe -i >>"$log" 2>&1; then
      echo "wine-prefix: Wine cannot start here ($WINEARCH): $(grep -v '^$' "$log" | tail -n 1)" >&2
      return 1
    fi
  fi
  # Windows can be created without an X display only with the null graphics driver.
  "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$log" 2>&1 || {
    echo "wine-prefix: could not select Wine's null graphics driver (see $log)" >&2
    return 1
  }
  # The persistent server outlives this command: it must not hold the caller's output open.
  "$WINESERVER" -k >>"$log" 2>&1
  "$WINESERVER" -p >>"$log" 2>&1
  "$WINE" wineboot.exe >>"$log" 2>&1 || {
    echo "wine-prefix: Wine did not restart in the new prefix (see $log)" >&2
    return 1
  }
}

wine_prefix_cleanup() {
  "${WINESERVER:-wineserver}" -k >/dev/null 2>&1 || true
  rm -rf "$wine_prefix_root"
}

wine_prefix_make "$@"
