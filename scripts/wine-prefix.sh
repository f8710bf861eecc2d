# Sourced, not run: makes a throwaway Wine prefix for this shell and keeps a persistent wineserver
# for it, so that each process start under Wine is fast. The prefix and the server go away when
# the shell exits; source it in a subshell to have two kinds of prefix one after the other.
#
#   source scripts/wine-prefix.sh win32   # the shipped 32-bit exe and its tests (the default)
#   source scripts/wine-prefix.sh win64   # the 64-bit twin; 32-bit programs too, where they run
#
# Sets WINEPREFIX, WINEARCH, WINEDEBUG, WINEDLLOVERRIDES and WINE, the loader to start programs
# with (WINELOADER too for win64). On failure it says why in one line and returns non-zero.

wine_prefix_make() {
  local arch=${1:-win32}
  case "$arch" in
    win32) WINE=/usr/lib/wine/wine ;;
    # Debian's wine wrapper prefers the 32-bit loader whenever it is installed, so the 64-bit one
    # is named directly, and given to Wine as its loader for the processes it starts itself.
    win64) WINE=/usr/lib/wine/wine64 ;;
    *)
      echo "wine-prefix: unknown prefix kind '$arch' (win32 or win64)" >&2
      return 2
      ;;
  esac
  if [ ! -x "$WINE" ]; then
    echo "wine-prefix: $WINE is missing; run scripts/install-deps.sh as root" >&2
    return 1
  fi

  wine_prefix_root=$(mktemp -d /tmp/uninstaller-wine.XXXXXX)
  export WINE WINEARCH=$arch WINEPREFIX="$wine_prefix_root/prefix" WINEDEBUG=-all
  if [ "$arch" = win64 ]; then export WINELOADER=$WINE; else unset WINELOADER; fi
  # No Mono or Gecko installer dialogs while the prefix is made; and no debugger for a program
  # that crashes (it would wait for ever with no display): the program just ends with a failure.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  trap wine_prefix_cleanup EXIT

  # Output to a file, never a pipe: services started here inherit it and outlive the command.
  local log="$wine_prefix_root/wineboot.log"
  if ! "$WINE" wineboot.exe -i >"$log" 2>&1; then
    echo "wine-prefix: Wine cannot start here ($arch): $(grep -v '^$' "$log" | tail -n 1)" >&2
    return 1
  fi
  # Windows can be created without an X display only with the null graphics driver.
  "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$log" 2>&1 || {
    echo "wine-prefix: could not select Wine's null graphics driver (see $log)" >&2
    return 1
  }
  # The persistent server outlives this command: it must not hold the caller's output open.
  wineserver -k >>"$log" 2>&1
  wineserver -p >>"$log" 2>&1
  "$WINE" wineboot.exe >>"$log" 2>&1 || {
    echo "wine-prefix: Wine did not restart in the new prefix (see $log)" >&2
    return 1
  }
}

wine_prefix_cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$wine_prefix_root"
}

wine_prefix_make "$@"
