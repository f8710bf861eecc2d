#!/usr/bin/env python3
"""Reads the check program's version block back from the built file: what an administrator's
inventory shows for it (product name, file version, description, the file's own names) and the
translation entry that lets Windows find those strings; and its manifest, beside it the one other
resource it carries.

    check_version_block.py CHECK_EXE
"""

import os
import pathlib
import struct
import sys
import unittest

from check_resources import LANG_EN_US, MANIFEST_KEY, RT_MANIFEST, RT_VERSION, parse_version_node
from uninstaller_tools import manifest, pe

CHECK = None
CHECK_MANIFEST = pathlib.Path(__file__).resolve().parents[2] / "check" / "check.manifest"


class CheckVersionBlock(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.res = pe.resources(CHECK)
        data = cls.res[(RT_VERSION, 1, LANG_EN_US)]
        cls.key, _, cls.fixed, cls.children, length = parse_version_node(data, 0)
        cls.whole = length == len(data)

    def test_the_version_block_and_the_manifest_are_the_only_resources(self):
        self.assertEqual(set(self.res), {(RT_VERSION, 1, LANG_EN_US), MANIFEST_KEY})
        self.assertEqual(self.key, "VS_VERSION_INFO")
        self.assertTrue(self.whole)

    def test_one_manifest_that_runs_it_as_whoever_starts_it_and_nothing_else(self):
        self.assertEqual([key for key in self.res if key[0] == RT_MANIFEST], [MANIFEST_KEY])
        data = self.res[MANIFEST_KEY]
        self.assertEqual(manifest.faults(data, manifest.LEVELS["check"]), [])
        self.assertEqual(data, CHECK_MANIFEST.read_bytes(),
                         "the check's manifest differs from check/check.manifest")

    def test_fixed_file_info_names_version_1_0_0_0_of_an_application(self):
        fields = ("signature", "struc_version", "file_version_ms", "file_version_ls",
                  "product_version_ms", "product_version_ls", "flags_mask", "flags", "os",
                  "type", "subtype", "date_ms", "date_ls")
        self.assertEqual(dict(zip(fields, struct.unpack("<13I", self.fixed))), {
            "signature": 0xFEEF04BD, "struc_version": 0x00010000,
            "file_version_ms": 0x00010000, "file_version_ls": 0,
            "product_version_ms": 0x00010000, "product_version_ls": 0,
            "flags_mask": 0x3F, "flags": 0, "os": 4, "type": 1, "subtype": 0,
            "date_ms": 0, "date_ls": 0})

    def test_strings_in_the_language_and_code_page_the_translation_names(self):
        self.assertEqual([child[0] for child in self.children], ["StringFileInfo", "VarFileInfo"])
        tables = self.children[0][3]
        self.assertEqual([table[0] for table in tables], ["040904E4"])
        translation = self.children[1][3]
        self.assertEqual([(key, value) for key, _, value, _ in translation],
                         [("Translation", struct.pack("<HH", 0x0409, 1252))])
        entries = {key: value.decode("utf-16-le") for key, vtype, value, _ in tables[0][3]}
        # Each value is stored with its terminating NUL.
        self.assertEqual(entries, {
            "FileDescription": "Zentrova plug-in check: which plug-in files are left\0",
            "FileVersion": "1.0.0.0\0",
            "InternalName": "ZentrovaCheck\0",
            "OriginalFilename": "ZentrovaCheck.exe\0",
            "ProductName": "Zentrova plug-in removal\0",
            "ProductVersion": "1.0.0.0\0",
        })
        self.assertEqual(os.path.basename(CHECK), entries["OriginalFilename"].rstrip("\0"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: check_version_block.py CHECK_EXE")
    CHECK = sys.argv.pop(1)
    unittest.main(verbosity=2)
