"""The pictures of the check's window: the command that draws them (scripts/pictures.sh, too slow
for the test command: a minute or two under Wine) starts and fails loudly; the pictures it drew,
which are checked in, are there and are PNG pictures of a window, narrow enough for a page to show
whole; and the console's text each one shows, kept beside it, is what the check writes now. A
text changed in the check fails here until the pictures are drawn anew; the Chinese pictures'
cells are cut to the widths Windows gives them, which a pure function does and is tested here.

    python3 pictures_test.py
"""

import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

from uninstaller_tools import check_texts, pictures

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "pictures.sh"
PICTURES = {"check-window-en": "en", "check-window-zh-CN": "zh-Hans",
            "check-window-zh-TW": "zh-Hant"}
# A page's column is about this wide (GitHub's is narrower than 1,000 pixels): a wider picture is
# shown shrunk, and its letters are too small to read.
WIDEST = 940


def run(*args: str, path: str | None = None) -> subprocess.CompletedProcess:
    env = dict(os.environ, PATH=path) if path is not None else None
    return subprocess.run(["bash", str(SCRIPT), *args], capture_output=True, text=True,
                          timeout=60, env=env, stdin=subprocess.DEVNULL)


def chunks(data: bytes):
    """(kind, body) of each chunk of a PNG file, checking each one's CRC."""
    at = 8
    while at < len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        crc, = struct.unpack(">I", data[at + 8 + size:at + 12 + size])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError(f"chunk {kind!r} at {at} is damaged")
        yield kind, body
        at += 12 + size


class PicturesCommand(unittest.TestCase):
    def test_help_says_how_to_use_it(self):
        done = run("--help")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertTrue(done.stdout.startswith("Usage: scripts/pictures.sh"), done.stdout)

    def test_a_wrong_argument_is_refused_in_one_line_before_anything_is_done(self):
        for args, named in ((("--nosuch",), "--nosuch"), (("--out",), "--out")):
            with self.subTest(args=args):
                done = run(*args)
                self.assertEqual((done.returncode, done.stdout), (2, ""))
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(named, done.stderr)

    def test_a_missing_tool_is_named_in_one_line_and_nothing_is_installed(self):
        # Only the shell's own tools are on the path: the X server and xwd are not.
        with tempfile.TemporaryDirectory() as folder:
            for tool in ("bash", "dirname", "id", "sed"):
                os.symlink(shutil.which(tool), os.path.join(folder, tool))
            done = run("--no-install", path=folder)
        self.assertEqual((done.returncode, done.stdout), (1, ""))
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        for named in ("Xvfb (xvfb)", "xwd (x11-apps)"):
            self.assertIn(named, done.stderr)


class CheckedInPictures(unittest.TestCase):
    def test_each_picture_is_a_png_of_a_window_with_its_caption(self):
        self.assertEqual([stem for stem, *_ in pictures.PICTURES], list(PICTURES))
        for stem in PICTURES:
            with self.subTest(stem):
                data = (ROOT / "docs" / "images" / f"{stem}.png").read_bytes()
                self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
                found = list(chunks(data))
                kind, header = found[0]
                width, height = struct.unpack(">II", header[:8])
                self.assertEqual(kind, b"IHDR")
                self.assertTrue(400 <= width <= WIDEST and 100 <= height <= 800, (width, height))
                self.assertEqual(found[-1][0], b"IEND")
                # Not a blank screen: more than a handful of values among its bytes.
                pixels = zlib.decompress(b"".join(body for kind, body in found if kind == b"IDAT"))
                self.assertGreater(len(set(pixels)), 8)
                captions = [body for kind, body in found if kind == b"iTXt"
                            and body.startswith(b"Description\0")]
                self.assertEqual(len(captions), 1, "the caption the docs use")


def seen(stem: str) -> list[str]:
    return (ROOT / "docs" / "images" / f"{stem}.txt").read_text(encoding="utf-8").splitlines()


class PicturesText(unittest.TestCase):
    def test_each_picture_shows_what_the_check_writes_now(self):
        for stem, tag in PICTURES.items():
            with self.subTest(stem):
                self.assertEqual(seen(stem), pictures.expected_screen(tag),
                                 "the check's texts changed: draw the pictures anew with "
                                 "scripts/pictures.sh")

    def test_a_changed_text_is_found(self):
        # The texts of each language with one word changed no longer match its picture's text.
        for stem, tag in PICTURES.items():
            for field in ("NotInstalled", "PressAnyKey", "AfterVersion"):
                with self.subTest(stem=stem, field=field):
                    tables = check_texts.tables()
                    tables[tag][field] = tables[tag][field][:-1] + "X"
                    self.assertNotEqual(seen(stem), pictures.expected_screen(tag, tables))


def window(lines: list[str], cell: int, narrow: int) -> tuple:
    """A made-up window as Wine draws a console in a double-byte code page: a frame of grey, a
    client area of black cells `cell` pixels wide and 2 high at (1, 1), each character a white
    block from its cell's left, narrow wide or two narrow wide. Answers the rows, the client area
    and its columns and rows."""
    black, grey, white = b"\0\0\0", b"\x80\x80\x80", b"\xff\xff\xff"
    columns, rows = 12, len(lines)
    width = 2 + columns * cell + pictures.TITLE_BUTTONS
    picture = [bytearray(grey * width) for _ in range(2 + 2 * rows)]
    for row, line in enumerate(lines):
        for y in (1 + 2 * row, 2 + 2 * row):
            for index in range(columns):
                character = line[index] if index < len(line) else " "
                ink = 0 if character == " " else (2 * narrow if pictures.is_wide(character)
                                                  else narrow)
                for x in range(cell):
                    at = 3 * (1 + index * cell + x)
                    picture[y][at:at + 3] = white if x < ink else black
    return [bytes(row) for row in picture], (1, 1, columns * cell, 2 * rows), (columns, rows)


class HalfWidthCells(unittest.TestCase):
    def test_a_latin_letter_takes_half_of_a_chinese_characters_cell(self):
        rows, client, cells = window(["a：b", "未c"], cell=5, narrow=2)
        out = pictures.half_width(rows, client, cells, ["a：b", "未c"], 2, 6)
        # Frame, then a (2), ： (4), b (2), blanks to six columns; 未 (4), c (2), blanks.
        self.assertEqual(len(out[0]) // 3, 1 + 6 * 2 + (len(rows[0]) // 3 - 1 - 12 * 5))
        w, k = b"\xff\xff\xff", b"\0\0\0"
        self.assertEqual(out[1][3:3 * 13], w * 2 + w * 4 + w * 2 + k * 4)
        self.assertEqual(out[3][3:3 * 13], w * 4 + w * 2 + k * 6)
        self.assertEqual(out[0], out[-1])

    def test_a_glyph_that_would_be_cut_is_refused(self):
        rows, client, cells = window(["未"], cell=5, narrow=2)
        # Said to be narrow, the character's block is wider than its cell on Windows.
        with self.assertRaises(ValueError):
            pictures.half_width(rows, client, cells, ["x"], 2, 6)
        with self.assertRaises(ValueError):
            pictures.half_width(rows, client, (7, 1), ["未"], 2, 6)


if __name__ == "__main__":
    unittest.main()
