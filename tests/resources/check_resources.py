#!/usr/bin/env python3
"""Reads the resources back from the built exe and holds them against what the program must carry.

    check_resources.py EXE RES_DIR

EXE is the built program, RES_DIR the folder with the checked-in banner.bmp, app.ico and
uninstaller.manifest. The resource tree is read through uninstaller_tools.pe; the version block is
walked here node by node, so that key order, the spelling of the keys and the absence of
VarFileInfo are seen exactly as stored; the manifest is held to uninstaller_tools.manifest.
"""

import os
import struct
import sys
import unittest

from uninstaller_tools import manifest, pe

EXE = RES_DIR = None

LANG_NEUTRAL, LANG_EN_US = 0, 1033
RT_BITMAP, RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 2, 3, 14, 16, 24
# The manifest Windows reads when it creates the process: RT_MANIFEST 1, in no language.
MANIFEST_KEY = (RT_MANIFEST, 1, LANG_NEUTRAL)

PROGRAM_NAME = "CorelDRAWZentrova_卸载程序"

# The standard 16-colour palette as RGBQUADs (blue, green, red, 0).
PALETTE16 = b"".join(bytes((b, g, r, 0)) for r, g, b in [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
])

BITMAPINFOHEADER = struct.Struct("<IiiHHIIiiII")
BIH_FIELDS = ("size", "width", "height", "planes", "bit_count", "compression", "size_image",
              "x_pels_per_metre", "y_pels_per_metre", "colours_used", "colours_important")


def bitmap_info_header(data):
    return dict(zip(BIH_FIELDS, BITMAPINFOHEADER.unpack_from(data)))


def parse_version_node(data, offset):
    """One node of a VS_VERSIONINFO tree: (key, type, value bytes, children, length), each child
    as (key, type, value bytes, children).

    Text values (type 1) count their length in UTF-16 units, binary ones in bytes. The key, the value
    and each child start on a 4-byte boundary."""
    length, value_length, vtype = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    if length < 6 or end > len(data):
        raise ValueError(f"node at {offset} has length {length}, data has {len(data)} bytes")
    pos = offset + 6
    key_end = pos
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise ValueError(f"key of node at {offset} is not terminated")
    key = data[pos:key_end].decode("utf-16-le", errors="backslashreplace")
    pos = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if vtype == 1 else value_length
    value = data[pos:pos + value_bytes]
    if pos + value_bytes > end:
        raise ValueError(f"value of {key!r} runs past its node")
    pos = (pos + value_bytes + 3) & ~3
    children = []
    while pos < end:
        child = parse_version_node(data, pos)
        children.append(child[:4])
        pos = (pos + child[4] + 3) & ~3
    return key, vtype, value, children, length


class ResourceTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.res = pe.resources(EXE)

    def test_exactly_the_four_resources_in_us_english_and_the_manifest(self):
        expected = {
            (RT_BITMAP, "YFM_PICTURE1_0_PICTURE", LANG_EN_US),
            (RT_ICON, 1, LANG_EN_US),
            (RT_GROUP_ICON, "AAAAA_APPICON", LANG_EN_US),
            (RT_VERSION, 1, LANG_EN_US),
            MANIFEST_KEY,
        }
        self.assertEqual(set(self.res), expected)

    def test_banner_is_a_342_by_245_24_bit_dib_without_file_header(self):
        data = self.res[(RT_BITMAP, "YFM_PICTURE1_0_PICTURE", LANG_EN_US)]
        self.assertEqual(len(data), 251900)
        self.assertEqual(bitmap_info_header(data), {
            "size": 40, "width": 342, "height": 245, "planes": 1, "bit_count": 24,
            "compression": 0, "size_image": 251860, "x_pels_per_metre": 2834,
            "y_pels_per_metre": 2834, "colours_used": 0, "colours_important": 0})

    def test_icon_image_layout(self):
        data = self.res[(RT_ICON, 1, LANG_EN_US)]
        self.assertEqual(len(data), 744)
        header = bitmap_info_header(data)
        self.assertEqual(
            {k: header[k] for k in ("size", "width", "height", "planes", "bit_count",
                                    "compression")},
            {"size": 40, "width": 32, "height": 64, "planes": 1, "bit_count": 4,
             "compression": 0})
        self.assertEqual(data[40:104].hex(" "), PALETTE16.hex(" "))

    def test_icon_group_has_one_entry_for_icon_1(self):
        data = self.res[(RT_GROUP_ICON, "AAAAA_APPICON", LANG_EN_US)]
        # GRPICONDIR (reserved, type 1 = icon, count 1), then one GRPICONDIRENTRY.
        expected = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHIH", 32, 32, 16, 0, 1, 4,
                                                              744, 1)
        self.assertEqual(data.hex(" "), expected.hex(" "))

    def test_pictures_are_the_checked_in_ones(self):
        with open(os.path.join(RES_DIR, "banner.bmp"), "rb") as f:
            bmp = f.read()
        with open(os.path.join(RES_DIR, "app.ico"), "rb") as f:
            ico = f.read()
        # The file header (14 bytes) and the icon directory (6 + 16 bytes) are not stored.
        self.assertTrue(self.res[(RT_BITMAP, "YFM_PICTURE1_0_PICTURE", LANG_EN_US)] == bmp[14:],
                        "the exe's banner differs from res/banner.bmp")
        self.assertTrue(self.res[(RT_ICON, 1, LANG_EN_US)] == ico[22:],
                        "the exe's icon differs from res/app.ico")


class Manifest(unittest.TestCase):
    def test_one_manifest_that_asks_for_administrator_rights_and_nothing_else(self):
        manifests = [key for key in pe.resources(EXE) if key[0] == RT_MANIFEST]
        self.assertEqual(manifests, [MANIFEST_KEY])
        data = pe.resources(EXE)[MANIFEST_KEY]
        self.assertEqual(manifest.faults(data, manifest.LEVELS["uninstaller"]), [])
        with open(os.path.join(RES_DIR, "uninstaller.manifest"), "rb") as f:
            self.assertEqual(data, f.read(),
                             "the exe's manifest differs from res/uninstaller.manifest")


class VersionBlock(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        data = pe.resources(EXE)[(RT_VERSION, 1, LANG_EN_US)]
        cls.key, cls.vtype, cls.value, cls.children, length = parse_version_node(data, 0)
        cls.length, cls.size = length, len(data)

    def test_root_fills_the_resource(self):
        self.assertEqual(self.key, "VS_VERSION_INFO")
        self.assertEqual(self.length, self.size)

    def test_fixed_file_info(self):
        self.assertEqual(len(self.value), 52)
        fields = ("signature", "struc_version", "file_version_ms", "file_version_ls",
                  "product_version_ms", "product_version_ls", "flags_mask", "flags", "os",
                  "type", "subtype", "date_ms", "date_ls")
        self.assertEqual(dict(zip(fields, struct.unpack("<13I", self.value))), {
            "signature": 0xFEEF04BD, "struc_version": 0x00010000,
            "file_version_ms": 0x00010000, "file_version_ls": 0,        # 1.0.0.0
            "product_version_ms": 0x00010000, "product_version_ls": 0,  # 1.0.0.0
            "flags_mask": 0x3F, "flags": 0, "os": 4, "type": 1, "subtype": 0,
            "date_ms": 0, "date_ls": 0})

    def test_one_string_file_info_and_no_var_file_info(self):
        self.assertEqual([c[0] for c in self.children], ["StringFileInfo"])
        tables = self.children[0][3]
        self.assertEqual([t[0] for t in tables], ["040904E4"])

    def test_string_table_holds_exactly_the_four_entries_in_order(self):
        table = self.children[0][3][0]
        entries = []
        for key, vtype, value, children in table[3]:
            self.assertEqual((vtype, children), (1, []), f"entry {key!r} is not a plain text")
            entries.append((key, value.decode("utf-16-le", errors="backslashreplace")))
        # Each value is stored with its terminating NUL, counted in its length.
        self.assertEqual(entries, [
            ("FileVersion", "1.0.0.0\0"),
            ("ProductVersion", "1.0.0.0\0"),
            ("Internal Name", PROGRAM_NAME + "\0"),
            ("Original Filename", PROGRAM_NAME + ".exe\0"),
        ])

    def test_original_filename_is_the_built_files_name(self):
        self.assertEqual(os.path.basename(EXE), PROGRAM_NAME + ".exe")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: check_resources.py EXE RES_DIR [unittest options]")
    EXE, RES_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
