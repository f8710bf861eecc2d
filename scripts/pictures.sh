#!/usr/bin/env bash
# Draws the pictures of the check's window for the documentation: the window a person sees after
# a double-click on ZentrovaCheck.exe, in English, Simplified Chinese and Traditional Chinese, on a
# machine where the plug-in was removed from some versions, was never installed in others and is
# left in one; the report, then the line that asks for a key, taken while the check still waits for
# that key. Beside each picture, a .txt file keeps the console's text it shows, which the pictures'
# test compares with what the check writes now: a changed text fails there until the pictures are
# drawn anew. The Chinese pictures' cells are set to the widths Windows gives them
# (scripts/uninstaller_tools/pictures.py says how and why).
#
# A real window: Wine's X11 driver in a throwaway prefix, on a virtual X server (Xvfb), with a CJK
# font from Debian's packages, taken from the screen with xwd. The programs are the shipped 32-bit
# ones where this host runs them (natively or emulated), the 64-bit twin elsewhere; it says which,
# and so does each picture's caption that it prints.
#
#   scripts/pictures.sh                draw docs/images/check-window-{en,zh-CN,zh-TW}.{png,txt}
#   scripts/pictures.sh --out DIR      draw them into DIR
#   scripts/pictures.sh --no-install   install nothing: where a tool is missing, name it and fail
#   scripts/pictures.sh --help
#
# Installs what it needs first, as root (the project's tools, then Xvfb, xwd and the fonts), and
# installs nothing that is already there. Too slow for the test command (a minute or two).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "Usage: scripts/pictures.sh [--out DIR] [--no-install] | --help"
  echo "Draws the check's window after a double-click, in English, Simplified and Traditional"
  echo "Chinese, as PNG files with the console's text beside each (docs/images/check-window-en.png,"
  echo "-zh-CN.png, -zh-TW.png and their .txt files by default)."
}

out=docs/images install=1
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h)
      usage
      exit 0
      ;;
    --out)
      [ $# -ge 2 ] || { echo "pictures: --out needs a folder" >&2; exit 2; }
      out=$2
      shift
      ;;
    --no-install) install=0 ;;
    *)
      echo "pictures: unknown argument '$1' (see --help)" >&2
      exit 2
      ;;
  esac
  shift
done

# What this script needs beyond the project's own tools: command or file, and its package. The
# CJK font for the console; Wine's own fonts for the window's frame (Marlett draws its buttons).
missing=() packages=()
for need in Xvfb:xvfb xwd:x11-apps /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc:fonts-wqy-zenhei \
  /usr/share/wine/fonts/marlett.ttf:fonts-wine; do
  what=${need%:*} package=${need##*:}
  if [[ "$what" == /* ]]; then [ -e "$what" ] && continue; else command -v "$what" >/dev/null && continue; fi
  missing+=("$what ($package)") packages+=("$package")
done
if [ ${#missing[@]} -gt 0 ] && { [ $install -eq 0 ] || [ "$(id -u)" -ne 0 ]; }; then
  echo "pictures: missing: $(printf '%s, ' "${missing[@]}" | sed 's/, $//'); run" \
    "scripts/pictures.sh as root to install them" >&2
  exit 1
fi
if [ $install -eq 0 ]; then
  bash scripts/install-deps.sh --check || exit 1
else
  bash scripts/install-deps.sh || { echo "pictures: the project's tools could not be installed" >&2; exit 1; }
  if [ ${#packages[@]} -gt 0 ]; then
    log=/tmp/pictures-install.log
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends "${packages[@]}"; } >"$log" 2>&1 ||
      { echo "pictures: could not install ${packages[*]} (see $log)" >&2; exit 1; }
  fi
fi

wine=$(/usr/lib/wine/wine64 --version 2>/dev/null || echo "Wine")
if way=$(bash scripts/can-run-32bit.sh); then
  preset=windows arch=win32 way="the shipped 32-bit check, run $way under $wine"
else
  preset=windows64 arch=win64 way="the 64-bit twin of the check under $wine ($way)"
fi
echo "pictures: $way"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target plugin_check_exe console_host

# A virtual X server on a display number it picks itself; gone when this script ends.
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1700x720x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 $xvfb 2>/dev/null || { echo "pictures: Xvfb did not start: $(tail -n 1 "$work/xvfb.log")" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "pictures: Xvfb gave no display within 10 s" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")

mkdir -p "$out"
(
  source scripts/wine-prefix.sh "$arch" || exit 1
  # A real window: the X11 driver in place of the null one the prefix is made with, and a virtual
  # desktop, in which Wine draws the window's frame and title as Windows does; wide enough for the
  # Traditional Chinese window before its cells are narrowed (78 cells of 18 pixels).
  "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
  "$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1660x400 /f >/dev/null 2>&1
  # Wine's own fonts (Debian's fonts-wine), which this Wine does not find by itself.
  "$WINE" reg add 'HKCU\Software\Wine\Fonts' /v Path /d 'Z:\usr\share\wine\fonts' /f >/dev/null 2>&1
  "$WINESERVER" -k >>"$UNINSTALLER_WINESERVER_LOG" 2>&1
  "$WINESERVER" -p >>"$UNINSTALLER_WINESERVER_LOG" 2>&1
  "$WINE" wineboot >>"$UNINSTALLER_WINESERVER_LOG" 2>&1
  PYTHONPATH=scripts /usr/bin/python3 scripts/uninstaller_tools/pictures.py "build/$preset" \
    "$out" "build/$preset/pictures-locales" "$way"
)
