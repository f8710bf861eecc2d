# Sourced, not run: makes a throwaway 32-bit Wine prefix for this shell and keeps a persistent
# wineserver for it, so that each process start under Wine is fast. The prefix and the server go
# away when the shell exits.
#
#   source scripts/wine-prefix.sh   # sets WINEPREFIX, WINEARCH, WINEDEBUG, WINEDLLOVERRIDES

wine_prefix_root=$(mktemp -d /tmp/uninstaller-wine.XXXXXX)
export WINEPREFIX="$wine_prefix_root/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is made; and no debugger for a program that
# crashes (it would wait for ever with no display): the program just ends with a failure code.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

wine_prefix_cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$wine_prefix_root"
}
trap wine_prefix_cleanup EXIT

# Output to a file, never a pipe: services started here inherit it and outlive the command.
wineboot -i >"$wine_prefix_root/wineboot.log" 2>&1
# Windows can be created without an X display only with the null graphics driver.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$wine_prefix_root/wineboot.log" 2>&1
wineserver -k
wineserver -p
wineboot >>"$wine_prefix_root/wineboot.log" 2>&1
