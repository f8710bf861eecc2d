"""The pictures of the check's window for the documentation (run by scripts/pictures.sh, which
makes the prefix, the X server and the build first).

Each picture is the console window of a check started as Explorer starts it, in a console of its
own, taken from the X server's screen while the check waits for a key: the console host
(tests/e2e/console_host.exe, through uninstaller_tools.console_run) looks at the console only
once the check waits for console input, the picture is taken, and only then is a key pressed. The
console's text at that moment must end with the line that asks for a key, and the check must end
with its report's exit code after the key: otherwise no picture is written.

Usage: PYTHONPATH=scripts python3 pictures.py BUILD_DIR OUT_DIR LOCALE_DIR WAY
WAY: which programs these are and how they ran, for the captions.
"""

import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from uninstaller_tools import artefacts, console_run, wine_locale
from uninstaller_tools import wine_fixture as fx

# Where a person keeps the check, and the machine the pictures show: the plug-in removed from
# 9.0 and 12.0, never installed for X3 and X5, and its file left in X4. Short folders, so that
# each line of the report fits the console's width.
TOOLS = r"C:\Tools"
CHECK = TOOLS + r"\ZentrovaCheck.exe"
CORELS = r"C:\Corel"
INSTALLED = {"9.0": CORELS + r"\9", "12.0": CORELS + r"\12", "14.0": CORELS + r"\X4"}
LEFT = ("14.0",)
# (file name, Linux locale, the line that asks for a key in its language, caption's language,
#  the console's columns: one more than the report's longest line, and what the caption adds).
#  Wine's console gives every character a full-width cell where the console's code page is a
#  double-byte one (936 here: programs/conhost/window.c), so the Chinese window is wider for fewer
#  columns.
PICTURES = [
    ("check-window-en.png", "en_US.UTF-8", "Press any key to close this window.", "English", 82,
     ""),
    ("check-window-zh-CN.png", "zh_CN.UTF-8", "按任意键关闭此窗口。", "Simplified Chinese", 76,
     ", which gives every character a full-width cell in code page 936, where Windows gives a "
     "Latin letter half of one"),
]
ROWS = 9


def console_settings(columns: int) -> list[tuple[str, str, str]]:
    """The console as Windows sets it up by default (light grey on black), in a window just wide
    enough for the report, with the CJK font of Debian's fonts-wqy-zenhei at 19 pixels: at 16 to
    18 Wine draws the font's own bitmaps, whose tops it cuts off (a 4 reads as a 1)."""
    size = str((ROWS << 16) | columns)
    return [("FaceName", "REG_SZ", "WenQuanYi Zen Hei Mono"),
            ("FontSize", "REG_DWORD", str(19 << 16)),
            ("ScreenColors", "REG_DWORD", "7"),
            ("WindowSize", "REG_DWORD", size),
            ("ScreenBufferSize", "REG_DWORD", size)]


def read_xwd(data: bytes, where: tuple[int, int, int, int]) -> list[bytes]:
    """The rectangle (x, y, width, height) of an X window dump of a true-colour screen (24 or 32
    bits a pixel), as rows of RGB bytes."""
    fields = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, _, width, height, _, byte_order = fields[:8]
    bits_per_pixel, bytes_per_line = fields[11], fields[12]
    masks = fields[14:17]
    colours = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError(f"not a true-colour ZPixmap dump (format {pixmap_format}, "
                         f"{bits_per_pixel} bits a pixel)")
    x, y, w, h = where
    if x < 0 or y < 0 or w <= 0 or h <= 0 or x + w > width or y + h > height:
        raise ValueError(f"the rectangle {where} is not wholly on the {width}x{height} screen")
    start = header_size + 12 * colours
    size = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
    rows = []
    for row in range(y, y + h):
        at = start + row * bytes_per_line + size * x
        line = data[at:at + size * w]
        pixels = (int.from_bytes(line[i:i + size], order) for i in range(0, len(line), size))
        rows.append(bytes((pixel & mask) >> shift for pixel in pixels
                          for mask, shift in zip(masks, shifts)))
    return rows


def write_png(path: pathlib.Path, rows: list[bytes], text: dict[str, str]) -> None:
    """An RGB PNG of rows (each width * 3 bytes), with text chunks and no time in it, so that the
    same picture gives the same file."""
    width, height = len(rows[0]) // 3, len(rows)

    def chunk(kind: bytes, body: bytes) -> bytes:
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0,
                                                               0, 0))
    for key, value in text.items():
        png += chunk(b"iTXt", key.encode("latin-1") + b"\0\0\0\0\0" + value.encode("utf-8"))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    path.write_bytes(png)


def screenshot(where: tuple[int, int, int, int], png: pathlib.Path, text: dict[str, str]) -> None:
    """The screen's rectangle (x, y, width, height) as a PNG."""
    with tempfile.TemporaryDirectory() as folder:
        dump = pathlib.Path(folder) / "screen.xwd"
        subprocess.run(["xwd", "-root", "-silent", "-out", str(dump)], check=True)
        write_png(png, read_xwd(dump.read_bytes(), where), text)


def set_up(check: str) -> None:
    fx.host_path(TOOLS).mkdir(parents=True, exist_ok=True)
    shutil.copy(check, fx.host_path(CHECK))
    fx.reset(CORELS)
    for version, folder in INSTALLED.items():
        target = fx.install(version, folder)
        if version in LEFT:
            fx.plant(target)


def draw(host: str, out: pathlib.Path, locales: str, way: str) -> list[str]:
    """Draws each picture; answers a caption for each."""
    captions = []
    for file_name, locale, key_line, language, columns, note in PICTURES:
        for name, kind, value in console_settings(columns):
            fx.checked_wine("reg", "add", r"HKCU\Console", "/v", name, "/t", kind, "/d", value,
                            "/f")
        png = out / file_name
        caption = (f"The check's window after a double-click, in {language}: the report, then "
                   f"the line that asks for a key. {way[0].upper()}{way[1:]}, in Wine's console "
                   f"window{note}.")
        shot = {}

        def take(folder: pathlib.Path) -> None:
            screen = (folder / "screen.txt").read_bytes().decode("utf-16-le")
            lines = [line for line in screen.split("\r\n") if line.strip()]
            if not lines or lines[-1] != key_line:
                raise RuntimeError(f"the console does not end with {key_line!r}: {screen!r}")
            where = tuple(int(n) for n in (folder / "window.txt").read_text().split())
            screenshot(where, png, {"Title": f"ZentrovaCheck, {language}",
                                    "Description": caption})
            shot["screen"] = screen

        png.unlink(missing_ok=True)
        env = wine_locale.environment(locale, locale, locales)
        ran = console_run.run(host, "own", CHECK, keys=("down",), env=env, before_keys=take,
                              buffer=None)
        # Taken while the check was still running, waiting for the key pressed after it.
        if not (ran.waited_for_input and shot and ran.running and ran.code == 1):
            png.unlink(missing_ok=True)
            raise RuntimeError(f"{file_name}: the check did not wait for a key and end with 1 "
                               f"after it: {ran.describe()}")
        print(f"{png}: {caption}")
        print("    " + shot["screen"].rstrip().replace("\r\n", "\n    "))
        captions.append(caption)
    return captions


def main() -> int:
    build, out, locales, way = sys.argv[1:5]
    check = str(artefacts.path(build, "plugin_check_exe"))
    host = str(artefacts.path(build, "console_host"))
    fx.target(check)
    set_up(check)
    draw(host, pathlib.Path(out), locales, way)
    return 0


if __name__ == "__main__":
    sys.exit(main())
