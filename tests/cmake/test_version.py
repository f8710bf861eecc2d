"""VERSION, the programs' version, read by the build (cmake/version.cmake, for both version blocks)
and by the release (uninstaller_tools.release, for RELEASE.txt): both take four numbers from 0 to
65535 and refuse anything else, naming it; the build writes the header the resource scripts take
the version from. Each case is configured in a small project of its own.

Usage: python3 test_version.py CMAKE VERSION_MODULE GENERATOR MAKE_PROGRAM

The small projects are configured with the build's own generator and its program (a fresh
machine has Ninja, not necessarily make).
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

from uninstaller_tools import release

CMAKE = MODULE = GENERATOR = MAKE_PROGRAM = ""


class VersionFile(unittest.TestCase):
    def configure(self, text: str) -> tuple[subprocess.CompletedProcess, pathlib.Path]:
        """A project that includes the module beside a VERSION holding text."""
        root = pathlib.Path(tempfile.mkdtemp(dir=self.scratch.name))
        (root / "cmake").mkdir()
        shutil.copy(MODULE, root / "cmake" / "version.cmake")
        (root / "VERSION").write_bytes(text.encode("ascii"))
        (root / "CMakeLists.txt").write_text(
            "cmake_minimum_required(VERSION 3.25)\nproject(version_probe NONE)\n"
            "include(cmake/version.cmake)\n")
        result = subprocess.run([CMAKE, "-S", root, "-B", root / "build", "-G", GENERATOR,
                                 f"-DCMAKE_MAKE_PROGRAM={MAKE_PROGRAM}"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return result, root

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="version-file-")

    def tearDown(self):
        self.scratch.cleanup()

    def test_four_numbers_reach_the_header_and_the_release(self):
        for text, numbers, version in [("1.0.0.0\n", "1,0,0,0", "1.0.0.0"),
                                       ("2.10.0.65535\r\n", "2,10,0,65535", "2.10.0.65535"),
                                       ("0.0.0.1", "0,0,0,1", "0.0.0.1")]:
            with self.subTest(text=text):
                result, root = self.configure(text)
                self.assertEqual(result.returncode, 0, result.stdout)
                header = (root / "build" / "version" / "version.h").read_text()
                self.assertIn(f"#define UNINSTALLER_VERSION_NUMBERS {numbers}\n", header)
                self.assertIn(f'#define UNINSTALLER_VERSION_TEXT "{version}"\n', header)
                self.assertEqual(release.read_version(root), version)

    def test_anything_else_is_refused_by_both_naming_it(self):
        for text in ["1.0.0", "1.0.0.0.0", "1.0.0.65536", "01.0.0.0", "1.0.0.x", "v1.0.0.0",
                     "1.0.0.0 beta", ""]:
            with self.subTest(text=text):
                result, root = self.configure(text + "\n")
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertRegex(" ".join(result.stdout.split()),
                                 r"VERSION(:| must hold one line of four numbers)")
                with self.assertRaises(release.Refusal) as refused:
                    release.read_version(root)
                self.assertIn(repr(text), str(refused.exception))


if __name__ == "__main__":
    CMAKE, MODULE, GENERATOR, MAKE_PROGRAM = sys.argv[1:5]
    del sys.argv[1:5]
    unittest.main(verbosity=2)
