"""The pictures of the check's window for the documentation (run by scripts/pictures.sh, which
makes the prefix, the X server and the build first).

Each picture is the console window of a check started as Explorer starts it, in a console of its
own, taken from the X server's screen while the check waits for a key: the console host
(tests/e2e/console_host.exe, through uninstaller_tools.console_run) looks at the console only
once the check waits for console input, the picture is taken, and only then is a key pressed. The
console's text at that moment must be the report and the line that asks for a key, as the check's
texts make them now (check/texts.cpp), and the check must end with its report's exit code after
the key: otherwise no picture is written. Beside each picture, a .txt file keeps that text, as
seen; tests/scripts/pictures_test.py compares it with what the check writes now.

Wine's console gives every character a cell as wide as the font's widest character where the
console's code page is a double-byte one (936 and 950: select_font_config in Wine 8's
programs/conhost/window.c), so a Latin letter sits alone in a full-width cell. Windows gives it
half of one, and a Chinese character a whole one. The Chinese pictures are set as Windows sets
them: each cell of Wine's window, as Wine drew it, is cut to its character's width on Windows (the
narrow width being the one the English window's cells have, in the same font), and the window's
frame is narrowed to fit. A glyph that would be cut is refused.

Usage: PYTHONPATH=scripts python3 pictures.py BUILD_DIR OUT_DIR LOCALE_DIR WAY
WAY: which programs these are and how they ran, for the captions.
"""

import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unicodedata
import zlib

from uninstaller_tools import artefacts, check_texts, console_run, wine_locale
from uninstaller_tools import wine_fixture as fx

# Where a person keeps the check, and the machine the pictures show: the plug-in removed from
# 9.0 and 12.0, never installed for X3 and X5, and its file left in X4. Short folders, so that
# each line of the report fits the console's width.
TOOLS = r"C:\Tools"
CHECK = TOOLS + r"\ZentrovaCheck.exe"
CORELS = r"C:\Corel"
INSTALLED = {"9.0": CORELS + r"\9", "12.0": CORELS + r"\12", "14.0": CORELS + r"\X4"}
LEFT = ("14.0",)
# (file name without its ending, Linux locale, the check's texts (check_texts.TABLES), caption's
#  language). Each picture is the .png, and the .txt of the console's text it shows.
PICTURES = [
    ("check-window-en", "en_US.UTF-8", "en", "English"),
    ("check-window-zh-CN", "zh_CN.UTF-8", "zh-Hans", "Simplified Chinese"),
    ("check-window-zh-TW", "zh_TW.UTF-8", "zh-Hant", "Traditional Chinese"),
]
ROWS = 9


def expected_screen(tag: str, tables: dict | None = None) -> list[str]:
    """The console's lines the picture of the language tag must show: the report on the
    pictures' machine, a blank line and the line that asks for a key, in the check's texts now
    (or in tables, check_texts.tables()'s form)."""
    texts = (tables or check_texts.tables())[tag]
    lines = []
    for version, name in zip(fx.VERSIONS, check_texts.versions()):
        if version not in INSTALLED:
            lines.append(check_texts.report_line(texts, name, "NotInstalled"))
            continue
        path = INSTALLED[version] + "\\" + fx.PLUGIN_FILES[version]
        finding = "Present" if version in LEFT else "NoneLeft"
        lines.append(check_texts.report_line(texts, name, finding, path))
    return lines + ["", texts["PressAnyKey"]]


def is_wide(character: str) -> bool:
    """Whether Windows' console gives the character a full-width cell (two columns)."""
    return unicodedata.east_asian_width(character) in ("W", "F")


def columns_of(line: str) -> int:
    """The columns a line takes in Windows' console."""
    return sum(2 if is_wide(c) else 1 for c in line)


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


def screenshot(where: tuple[int, int, int, int]) -> list[bytes]:
    """The screen's rectangle (x, y, width, height), as rows of RGB bytes."""
    with tempfile.TemporaryDirectory() as folder:
        dump = pathlib.Path(folder) / "screen.xwd"
        subprocess.run(["xwd", "-root", "-silent", "-out", str(dump)], check=True)
        return read_xwd(dump.read_bytes(), where)


# The pixels at the right of the title bar that hold its buttons, besides the frame.
TITLE_BUTTONS = 64


def half_width(rows: list[bytes], client: tuple[int, int, int, int], cells: tuple[int, int],
               lines: list[str], narrow: int, columns: int) -> list[bytes]:
    """A picture of a console window whose cells are each as wide as the widest character (rows,
    the window's pixels), set as Windows sets the console: a narrow character's cell narrow
    pixels wide, a wide character's two of them, the window columns narrow cells wide. client:
    the cells' area (x, y, width, height) in the picture; cells: the columns and rows it shows;
    lines: the text of its rows. Each cell keeps its left part, where its glyph was drawn."""
    cx, cy, cw, ch = client
    shown_columns, shown_rows = cells
    if cw % shown_columns or ch % shown_rows:
        raise ValueError(f"the client area {cw}x{ch} is not {shown_columns}x{shown_rows} cells")
    cell_w, cell_h = cw // shown_columns, ch // shown_rows
    if cell_w < 2 * narrow:
        raise ValueError(f"cells {cell_w} pixels wide cannot hold two narrow ones of {narrow}")
    width = len(rows[0]) // 3
    right = width - cx - cw
    new_width = cx + columns * narrow + right
    background = rows[cy + ch - 1][3 * (cx + cw - 1):3 * (cx + cw)]
    out = []
    for y, row in enumerate(rows):
        if not cy <= y < cy + ch:
            # The title bar and the frame: its left part, then its buttons and right edge.
            tail = min(right + TITLE_BUTTONS, new_width)
            out.append(row[:3 * (new_width - tail)] + row[3 * (width - tail):])
            continue
        text_row = (y - cy) // cell_h
        line = lines[text_row] if text_row < len(lines) else ""
        # The line's characters, then blanks (where the cursor may be) up to the window's width.
        characters = list(line) + [" "] * max(0, columns - columns_of(line))
        body = b""
        for index, character in enumerate(characters):
            take = 2 * narrow if is_wide(character) else narrow
            if index >= shown_columns:
                body += background * take
                continue
            at = 3 * (cx + index * cell_w)
            cell = row[at:at + 3 * cell_w]
            # A blank's cell may hold the cursor, which Wine draws a whole cell wide.
            if character != " " and cell[3 * take:] != background * (cell_w - take):
                raise ValueError(f"row {text_row}, cell {index} ({character!r}): its glyph is "
                                 f"wider than {take} pixels and would be cut")
            body += cell[:3 * take]
        body = body[:3 * columns * narrow]
        out.append(row[:3 * cx] + body + row[3 * (cx + cw):])
    return out


def set_up(check: str) -> None:
    fx.host_path(TOOLS).mkdir(parents=True, exist_ok=True)
    shutil.copy(check, fx.host_path(CHECK))
    fx.reset(CORELS)
    for version, folder in INSTALLED.items():
        target = fx.install(version, folder)
        if version in LEFT:
            fx.plant(target)


def draw(host: str, out: pathlib.Path, locales: str, way: str) -> list[str]:
    """Draws each picture and writes its text beside it; answers a caption for each."""
    captions = []
    narrow = None
    for stem, locale, tag, language in PICTURES:
        lines = expected_screen(tag)
        # Windows' columns: one more than the longest line takes. Wine's: one cell a character.
        columns = max(columns_of(line) for line in lines) + 1
        wine_columns = columns if tag == "en" else max(len(line) for line in lines) + 1
        for name, kind, value in console_settings(wine_columns):
            fx.checked_wine("reg", "add", r"HKCU\Console", "/v", name, "/t", kind, "/d", value,
                            "/f")
        png, seen = out / f"{stem}.png", out / f"{stem}.txt"
        note = ("" if tag == "en" else
                ", which gives each character a full-width cell in a double-byte code page: "
                "each cell is cut here to the width Windows gives its character, a Latin letter "
                "half of one")
        caption = (f"The check's window after a double-click, in {language}: the report, then "
                   f"the line that asks for a key. {way[0].upper()}{way[1:]}, in Wine's console "
                   f"window{note}.")
        shot = {}

        def take(folder: pathlib.Path) -> None:
            # The host makes screen.txt, then writes it: it may be seen still empty.
            for _ in range(50):
                screen = (folder / "screen.txt").read_bytes().decode("utf-16-le")
                rows = screen.split("\r\n")
                while rows and not rows[-1]:
                    rows.pop()
                if rows == lines:
                    break
                time.sleep(0.2)
            if rows != lines:
                raise RuntimeError(f"the console does not show the check's texts now: "
                                   f"{screen!r}, where {lines!r} was awaited")
            window, client, cells = ([int(n) for n in line.split()] for line in
                                     (folder / "window.txt").read_text().splitlines()[:3])
            pixels = screenshot(tuple(window))
            if tag == "en":
                shot["narrow"] = client[2] // cells[0]
            else:
                if narrow is None:
                    raise RuntimeError("the English picture, which gives the narrow cells' "
                                       "width, comes first")
                inside = (client[0] - window[0], client[1] - window[1], client[2], client[3])
                pixels = half_width(pixels, inside, tuple(cells), rows, narrow, columns)
            write_png(png, pixels, {"Title": f"ZentrovaCheck, {language}",
                                    "Description": caption})
            shot["screen"] = rows

        png.unlink(missing_ok=True)
        seen.unlink(missing_ok=True)
        env = wine_locale.environment(locale, locale, locales)
        ran = console_run.run(host, "own", CHECK, keys=("down",), env=env, before_keys=take,
                              buffer=None)
        # Taken while the check was still running, waiting for the key pressed after it.
        if not (ran.waited_for_input and "screen" in shot and ran.running and ran.code == 1):
            png.unlink(missing_ok=True)
            raise RuntimeError(f"{stem}: the check did not wait for a key and end with 1 "
                               f"after it: {ran.describe()}")
        narrow = shot.get("narrow", narrow)
        seen.write_text("\n".join(shot["screen"]) + "\n", encoding="utf-8")
        print(f"{png}: {caption}")
        print("    " + "\n    ".join(shot["screen"]))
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
