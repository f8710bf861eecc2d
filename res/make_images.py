#!/usr/bin/env python3
"""Draws the program's banner (banner.bmp) and icon (app.ico).

The two files are checked in beside this script, so the build needs no Python; run it again after
changing a picture:

    python3 res/make_images.py res            # rewrites res/banner.bmp and res/app.ico
    python3 res/make_images.py OUT --png       # also writes PNG previews to look at

Only the standard library is used and nothing depends on the machine (no fonts, no clock), so the
output is the same byte for byte wherever it runs. Text is drawn with a small built-in 5x7 block font.

Layouts, as the loader expects them:
- banner.bmp: 14-byte file header, then the DIB that becomes the RT_BITMAP resource: a 40-byte
  BITMAPINFOHEADER (342 x 245, bottom-up, 24 bpp, BI_RGB, 2834 px/m) and 245 rows of 1,028 bytes.
- app.ico: one 32 x 32, 16-colour image of 744 bytes: header (height 64 = colour + mask), the
  standard 16-colour palette, 4-bit colour rows and the 1-bit AND mask.
"""

import os
import struct
import sys
import zlib

BANNER_W, BANNER_H = 342, 245
PELS_PER_METRE = 2834  # 72 dpi

# 5x7 block font: each glyph is seven rows of five cells, '#' set.
FONT = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "J": ["..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    "-": [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    ".": [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}

# EAN-13 digit patterns (7 modules each, 1 = bar).
EAN_L = ["0001101", "0011001", "0010011", "0111101", "0100011",
         "0110001", "0101111", "0111011", "0110111", "0001011"]
EAN_G = ["0100111", "0110011", "0011011", "0100001", "0011101",
         "0111001", "0000101", "0010001", "0001001", "0010111"]
EAN_R = ["1110010", "1100110", "1101100", "1000010", "1011100",
         "1001110", "1010000", "1000100", "1001000", "1110100"]
# Which of L/G encodes each of the six left digits, chosen by the first digit.
EAN_PARITY = ["LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
              "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"]


def ean13_check_digit(first12):
    total = sum(int(d) * (3 if i % 2 else 1) for i, d in enumerate(first12))
    return str((10 - total % 10) % 10)


def ean13_modules(code):
    """The 95 modules of an EAN-13 symbol and, per module, whether it is a guard bar."""
    assert len(code) == 13 and code[12] == ean13_check_digit(code[:12])
    parity = EAN_PARITY[int(code[0])]
    bits, guard = "101", "111"
    for i, d in enumerate(code[1:7]):
        bits += (EAN_L if parity[i] == "L" else EAN_G)[int(d)]
        guard += "0" * 7
    bits += "01010"
    guard += "11111"
    for d in code[7:]:
        bits += EAN_R[int(d)]
        guard += "0" * 7
    bits += "101"
    guard += "111"
    return bits, guard


class Canvas:
    """An RGB picture, top row first, channels as floats 0..255."""

    def __init__(self, width, height, colour=(0, 0, 0)):
        self.w, self.h = width, height
        self.px = [[list(colour) for _ in range(width)] for _ in range(height)]

    def blend(self, x, y, colour, alpha):
        if 0 <= x < self.w and 0 <= y < self.h and alpha > 0:
            p = self.px[y][x]
            for c in range(3):
                p[c] += (colour[c] - p[c]) * min(alpha, 1.0)

    def fill(self, x0, y0, x1, y1, colour, alpha=1.0):
        for y in range(max(y0, 0), min(y1, self.h)):
            for x in range(max(x0, 0), min(x1, self.w)):
                self.blend(x, y, colour, alpha)

    def vertical_gradient(self, y0, y1, top, bottom):
        for y in range(y0, y1):
            t = (y - y0) / max(y1 - y0 - 1, 1)
            colour = [top[c] + (bottom[c] - top[c]) * t for c in range(3)]
            self.fill(0, y, self.w, y + 1, colour)

    def rounded_rect(self, x0, y0, x1, y1, radius, colour, alpha=1.0):
        """Fills [x0,x1) x [y0,y1) with rounded corners, edges smoothed by 4x4 supersampling."""
        def inside(fx, fy):
            cx = min(max(fx, x0 + radius), x1 - radius)
            cy = min(max(fy, y0 + radius), y1 - radius)
            return (fx - cx) ** 2 + (fy - cy) ** 2 <= radius * radius

        for y in range(y0, y1):
            for x in range(x0, x1):
                near_corner = (x < x0 + radius or x >= x1 - radius) and (
                    y < y0 + radius or y >= y1 - radius)
                if near_corner:
                    hits = sum(inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4)
                               for i in range(4) for j in range(4))
                    self.blend(x, y, colour, alpha * hits / 16)
                else:
                    self.blend(x, y, colour, alpha)

    def text(self, x, y, string, scale, colour, spacing=1):
        for ch in string:
            for row, line in enumerate(FONT[ch]):
                for col, cell in enumerate(line):
                    if cell == "#":
                        self.fill(x + col * scale, y + row * scale,
                                  x + (col + 1) * scale, y + (row + 1) * scale, colour)
            x += (5 + spacing) * scale

    @staticmethod
    def text_width(string, scale, spacing=1):
        return (len(string) * (5 + spacing) - spacing) * scale


def draw_banner():
    navy, blue = (16, 42, 74), (28, 86, 140)
    paper_top, paper_bottom = (244, 247, 250), (222, 229, 236)
    ink = (24, 30, 38)
    laser = (226, 50, 46)
    pic = Canvas(BANNER_W, BANNER_H)

    # Title band.
    band = 74
    pic.vertical_gradient(0, band, navy, blue)
    pic.fill(0, band, BANNER_W, band + 3, laser)
    title, subtitle = "BARCODE PLUG-IN", "UNINSTALL"
    tx = (BANNER_W - Canvas.text_width(title, 3)) // 2
    pic.text(tx + 2, 14 + 2, title, 3, (6, 20, 40))  # soft shadow
    pic.text(tx, 14, title, 3, (255, 255, 255))
    sx = (BANNER_W - Canvas.text_width(subtitle, 2, spacing=2)) // 2
    pic.text(sx, 46, subtitle, 2, (170, 202, 232), spacing=2)

    # Body: light paper with a label carrying a barcode.
    pic.vertical_gradient(band + 3, BANNER_H, paper_top, paper_bottom)
    lx0, ly0, lx1, ly1 = 50, 96, 292, 226
    for grow, a in ((4, 0.05), (3, 0.07), (2, 0.09), (1, 0.12)):  # shadow below the label
        pic.rounded_rect(lx0 - grow + 2, ly0 - grow + 4, lx1 + grow + 2, ly1 + grow + 4,
                         8 + grow, (40, 55, 75), a)
    pic.rounded_rect(lx0, ly0, lx1, ly1, 8, (255, 255, 255))

    code = "590123412345"
    code += ean13_check_digit(code)
    bits, guard = ean13_modules(code)
    module = 2
    bx = (BANNER_W - len(bits) * module) // 2
    by, bar_h = ly0 + 14, 78
    for i, (b, g) in enumerate(zip(bits, guard)):
        if b == "1":
            h = bar_h + (8 if g == "1" else 0)
            pic.fill(bx + i * module, by, bx + (i + 1) * module, by + h, ink)
    # Human-readable digits: the first left of the bars, then a group of six under each half.
    dy = by + bar_h + 2
    pic.text(bx - 14, dy, code[0], 2, ink)
    for group, start in ((code[1:7], 3), (code[7:], 50)):
        gx = bx + start * module + (42 * module - Canvas.text_width(group, 2)) // 2
        pic.text(gx, dy, group, 2, ink)

    # Scan line with a soft glow across the label.
    sy = by + bar_h // 2
    for d in range(-6, 7):
        a = 0.9 if d == 0 else 0.28 * (1 - abs(d) / 7) ** 2
        pic.fill(lx0 + 6, sy + d, lx1 - 6, sy + d + 1, laser, a)
    return pic


def banner_bmp(pic):
    row_bytes = (pic.w * 3 + 3) & ~3
    image = bytearray()
    for y in range(pic.h - 1, -1, -1):  # bottom-up
        row = bytearray()
        for r, g, b in pic.px[y]:
            row += bytes((round(b), round(g), round(r)))
        image += row + bytes(row_bytes - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, pic.w, pic.h, 1, 24, 0, len(image),
                       PELS_PER_METRE, PELS_PER_METRE, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(image), 0, 0, 14 + len(info))
    return file_header + info + image


# The standard 16-colour palette, in its usual order.
PALETTE16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

# 32 x 32 icon, top row first. '.' transparent; otherwise a palette index in hex.
# A white label with a barcode and a red scan line, on a navy tile.
ICON_ROWS = [
    "................................",
    "..4444444444444444444444444444..",
    ".444444444444444444444444444444.",
    ".444444444444444444444444444444.",
    ".444ffffffffffffffffffffffff444.",
    ".444ffffffffffffffffffffffff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444f99999999999999999999999444.",
    ".444f99999999999999999999999444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ff0f00f0f000f0ff0f0f00ff444.",
    ".444ffffffffffffffffffffffff444.",
    ".444ffffffffffffffffffffffff444.",
    ".444444444444444444444444444444.",
    ".444444444444444444444444444444.",
    ".444444444444444444444444444444.",
    "..4444444444444444444444444444..",
    "................................",
]


def icon_image():
    """The 744-byte icon image: header, palette, 4-bit colour rows, 1-bit AND mask (bottom-up)."""
    assert len(ICON_ROWS) == 32 and all(len(r) == 32 for r in ICON_ROWS)
    colour, mask = bytearray(), bytearray()
    for row in reversed(ICON_ROWS):
        nibbles = [0 if c == "." else int(c, 16) for c in row]
        colour += bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, 32, 2))
        bits = "".join("1" if c == "." else "0" for c in row)  # 1 = transparent
        mask += int(bits, 2).to_bytes(4, "big")
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, len(colour) + len(mask), 0, 0, 0, 0)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE16)
    image = header + palette + colour + mask
    assert len(image) == 744
    return image


def icon_file(image):
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(image), len(directory) + 16)
    return directory + entry + image


def png(width, height, rows):
    """A plain 8-bit RGB PNG from rows of (r, g, b) tuples, for looking at the pictures."""
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) < 2 or len(argv) > 3 or (len(argv) == 3 and argv[2] != "--png"):
        sys.stderr.write("usage: make_images.py OUTDIR [--png]\n")
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    banner = draw_banner()
    with open(os.path.join(out, "banner.bmp"), "wb") as f:
        f.write(banner_bmp(banner))
    image = icon_image()
    with open(os.path.join(out, "app.ico"), "wb") as f:
        f.write(icon_file(image))
    if len(argv) == 3:
        rows = [[tuple(round(c) for c in p) for p in row] for row in banner.px]
        with open(os.path.join(out, "banner.png"), "wb") as f:
            f.write(png(banner.w, banner.h, rows))
        # The icon at 8x, transparent cells shown as a light checkerboard.
        big = []
        for y in range(256):
            line = []
            for x in range(256):
                c = ICON_ROWS[y // 8][x // 8]
                line.append(((230, 230, 230) if (x // 16 + y // 16) % 2 else (250, 250, 250))
                            if c == "." else PALETTE16[int(c, 16)])
            big.append(line)
        with open(os.path.join(out, "app_icon.png"), "wb") as f:
            f.write(png(256, 256, big))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
