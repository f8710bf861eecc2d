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

    def configure(self, marked: list[str], winedebug: str = HEAP,
                  calls_marked: tuple[str, ...] = ("probe_relay_script",)
                  ) -> subprocess.CompletedProcess:
        # One build folder for every case: the compiler is found once.
        return subprocess.run(
            [CMAKE, "-S", PROBE, "-B", pathlib.Path(self.scratch.name, "build"), "-G", GENERATOR,
             f"-DCMAKE_MAKE_PROGRAM={MAKE_PROGRAM}", f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}",
             f"-DWINE_TEST_CHECK={CHECK}", f"-DMARKED={';'.join(marked)}",
             f"-DWINEDEBUG_VALUE={winedebug}", f"-DCALLS_MARKED={';'.join(calls_marked)}"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def test_configures_only_with_every_wine_test_marked(self):
        every = ["probe_exe", "probe_wine_script", "probe_relay_script"]
        cases = [
            # case, marked, WINEDEBUG given, the test named as unmarked (None: it configures)
            ("all marked; the host script needs nothing", every, HEAP, None),
            ("the Windows program unmarked", every[1:], HEAP, "probe_exe"),
            ("the fixture's script unmarked", ["probe_exe", "probe_relay_script"], HEAP,
             "probe_wine_script"),
            ("WINEDEBUG without heap checking", every, "-all", "probe_exe"),
            ("a channel that only looks like it", every, "-all,warn+heapx", "probe_exe"),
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

    def test_a_test_of_the_calls_configures_only_when_it_says_which_build_it_holds(self):
        # The relay script is marked for heap checking in both cases; only the build's verdict on
        # the shipped calls differs.
        every = ["probe_exe", "probe_wine_script", "probe_relay_script"]
        result = self.configure(every, calls_marked=())
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("test probe_relay_script holds a program's calls under the relay trace "
                      "without saying which build it runs on", " ".join(result.stdout.split()))
        result = self.configure(every)
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    CMAKE, CHECK, TOOLCHAIN, GENERATOR, MAKE_PROGRAM = sys.argv[1:6]
    del sys.argv[1:6]
    unittest.main(verbosity=2)
