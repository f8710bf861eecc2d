"""The pictures of the check's window: the command that draws them (scripts/pictures.sh, too slow
for the test command: a minute or two under Wine) starts and fails loudly, and the pictures it
drew, which are checked in, are there and are PNG pictures of a window's size.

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

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "pictures.sh"
PICTURES = ("check-window-en.png", "check-window-zh-CN.png")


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
        for name in PICTURES:
            with self.subTest(name):
                data = (ROOT / "docs" / "images" / name).read_bytes()
                self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
                found = list(chunks(data))
                kind, header = found[0]
                width, height = struct.unpack(">II", header[:8])
                self.assertEqual(kind, b"IHDR")
                self.assertTrue(400 <= width <= 1600 and 100 <= height <= 800, (width, height))
                self.assertEqual(found[-1][0], b"IEND")
                # Not a blank screen: more than a handful of values among its bytes.
                pixels = zlib.decompress(b"".join(body for kind, body in found if kind == b"IDAT"))
                self.assertGreater(len(set(pixels)), 8)
                captions = [body for kind, body in found if kind == b"iTXt"
                            and body.startswith(b"Description\0")]
                self.assertEqual(len(captions), 1, "the caption the docs use")


if __name__ == "__main__":
    unittest.main()
