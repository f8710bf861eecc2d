"""CTest's runner of Windows programs (cmake/wine-run.sh), with a stand-in for Wine's loader: only
the runner decides that a test is skipped. A program that ends with CTest's skip code of itself
fails; the program's own output and other exit codes pass through. Needs no Wine.

Usage: python3 wine_run_test.py
"""

import os
import pathlib
import subprocess
import tempfile
import unittest

RUNNER = pathlib.Path(__file__).resolve().parents[2] / "cmake" / "wine-run.sh"


class WineRun(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        # The stand-in loader runs the "program" it is given as a shell command.
        loader = pathlib.Path(self.folder.name, "loader")
        loader.write_text('#!/bin/sh\nexec sh -c "$1"\n')
        loader.chmod(0o755)
        self.env = {k: v for k, v in os.environ.items() if k != "UNINSTALLER_SKIP_WINE"}
        self.env.update(WINE=str(loader), WINEPREFIX=self.folder.name)

    def run_program(self, program: str, **env) -> subprocess.CompletedProcess:
        return subprocess.run(["bash", str(RUNNER), program], env={**self.env, **env},
                              capture_output=True, text=True, timeout=30)

    def test_exit_codes(self):
        # (program, exit code the runner gives, text in its output)
        cases = [
            ("echo ran; exit 0", 0, "ran"),
            ("echo failed >&2; exit 3", 3, "failed"),
            ("exit 5", 5, "the program ended with exit code 5"),
            ("exit 77", 1, "the code that reads as skipped: taken as a failure"),
        ]
        for program, code, text in cases:
            with self.subTest(program=program):
                result = self.run_program(program)
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                self.assertIn(text, result.stdout + result.stderr)

    def test_only_the_runner_skips(self):
        result = self.run_program("echo ran", UNINSTALLER_SKIP_WINE="no 32-bit Wine here")
        self.assertEqual(result.returncode, 77)
        self.assertEqual(result.stdout, "skipped: no 32-bit Wine here\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
