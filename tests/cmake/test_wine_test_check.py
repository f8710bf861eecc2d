"""A test that runs a Windows program under Wine must have Wine's heap checking, or the build does
not configure: the probe project's tests, marked and unmarked, configured with this build's
toolchain, whose emulator runs its programs under Wine.

Usage: python3 test_wine_test_check.py CMAKE CHECK_MODULE TOOLCHAIN_FILE GENERATOR MAKE_PROGRAM
"""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CMAKE = CHECK = TOOLCHAIN = GENERATOR = MAKE_PROGRAM = ""
PROBE = pathlib.Path(__file__).resolve().parent / "wine_probe"
HEAP = "-all,warn+heap"


class WineTestsNeedHeapChecking(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="wine-test-check-")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def configure(self, marked: list[str], winedebug: str = HEAP) -> subprocess.CompletedProcess:
        # One build folder for every case: the compiler is found once.
        return subprocess.run(
            [CMAKE, "-S", PROBE, "-B", pathlib.Path(self.scratch.name, "build"), "-G", GENERATOR,
             f"-DCMAKE_MAKE_PROGRAM={MAKE_PROGRAM}", f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}",
             f"-DWINE_TEST_CHECK={CHECK}", f"-DMARKED={';'.join(marked)}",
             f"-DWINEDEBUG_VALUE={winedebug}"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def test_configures_only_with_every_wine_test_marked(self):
        cases = [
            # case, marked, WINEDEBUG given, the test named as unmarked (None: it configures)
            ("both marked; the host script needs nothing", ["probe_exe", "probe_wine_script"],
             HEAP, None),
            ("the Windows program unmarked", ["probe_wine_script"], HEAP, "probe_exe"),
            ("the fixture's script unmarked", ["probe_exe"], HEAP, "probe_wine_script"),
            ("WINEDEBUG without heap checking", ["probe_exe", "probe_wine_script"], "-all",
             "probe_exe"),
            ("a channel that only looks like it", ["probe_exe", "probe_wine_script"],
             "-all,warn+heapx", "probe_exe"),
        ]
        for case, marked, winedebug, unmarked in cases:
            with self.subTest(case):
                result = self.configure(marked, winedebug)
                text = " ".join(result.stdout.split())
                if unmarked is None:
                    self.assertEqual(result.returncode, 0, result.stdout)
                else:
                    self.assertNotEqual(result.returncode, 0, result.stdout)
                    self.assertIn(f"test {unmarked} runs a Windows program under Wine without "
                                  "Wine's heap checking", text)


if __name__ == "__main__":
    CMAKE, CHECK, TOOLCHAIN, GENERATOR, MAKE_PROGRAM = sys.argv[1:6]
    del sys.argv[1:6]
    unittest.main(verbosity=2)
