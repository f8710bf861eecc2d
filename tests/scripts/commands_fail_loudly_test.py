"""The commands too slow for the test command (the demo, the test command itself, coverage, the
benchmarks, the stress runs, the long fuzz run, the release, the set-up) each start, and refuse a
wrong argument or setting in one line of their own with a non-zero exit, before anything is
installed or built: the tools that would install or build are stand-ins here that note being
started, and none may be.

    python3 commands_fail_loudly_test.py
"""

import os
import pathlib
import re
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
# What installs or builds: none of them may start before a refusal.
STAND_INS = ("apt-get", "dpkg", "dpkg-query", "cmake", "ctest", "ninja", "gcovr", "wine")
SIGNING = ("UNINSTALLER_SIGN_PKCS12", "UNINSTALLER_SIGN_CERTS", "UNINSTALLER_SIGN_KEY",
           "UNINSTALLER_SIGN_PASSWORD_ENV", "UNINSTALLER_SIGN_PASSWORD_FILE",
           "UNINSTALLER_SIGN_TIMESTAMP_URL")


class SlowCommandsFailLoudly(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="fail-loudly-")
        shims = pathlib.Path(cls.scratch.name, "shims")
        shims.mkdir()
        cls.started = pathlib.Path(cls.scratch.name, "started.log")
        for name in STAND_INS:
            shim = shims / name
            shim.write_text(f'#!/bin/sh\necho {name} >>"{cls.started}"\nexit 1\n')
            shim.chmod(0o755)
        cls.path = f"{shims}:{os.environ['PATH']}"

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def run_script(self, script: str, *args: str, env: dict | None = None):
        environment = {k: v for k, v in os.environ.items() if k not in SIGNING}
        environment.update(env or {}, PATH=self.path)
        self.started.unlink(missing_ok=True)
        return subprocess.run(["bash", str(ROOT / "scripts" / script), *args], cwd=ROOT,
                              env=environment, capture_output=True, text=True, timeout=60)

    def test_a_wrong_argument_or_setting_is_named_in_one_line(self):
        cases = [
            # script, arguments, environment, exit code, the line on standard error
            ("test.sh", ["--quick"], {}, 2, r"test: takes no arguments, was given: --quick"),
            ("demo.sh", ["win64"], {}, 2, r"demo: takes no arguments, was given: win64"),
            ("coverage.sh", ["--html"], {}, 2, r"coverage: takes no arguments, was given: --html"),
            ("bench.sh", ["--fast"], {}, 2,
             r"bench: unknown argument --fast; the one it takes is --quick"),
            ("stress.sh", ["--rounds"], {}, 2,
             r"scripts/stress\.sh: error: unrecognized arguments: --rounds"),
            ("stress.sh", ["-n", "0"], {}, 2,
             r"scripts/stress\.sh: error: argument -n/--runs: 0 runs: give 1 or more"),
            ("fuzz.sh", ["run_checks"], {}, 2,
             r"fuzz: no fuzz target named run_checks; there are: font_fields "
             r"read_registry_string remove_plugin_files run_check"),
            ("fuzz.sh", ["--seconds", "ten"], {}, 2,
             r"fuzz: --seconds takes a whole number of seconds, 1 or more, not ten"),
            ("release.sh", ["--dest", "out"], {}, 2,
             r"scripts/release\.sh: error: unrecognized arguments: --dest out"),
            ("release.sh", [], {"UNINSTALLER_SIGN_PASSWORD_FILE": "/nowhere"}, 1,
             r"release: signing settings without a certificate: set UNINSTALLER_SIGN_PKCS12 or "
             r"UNINSTALLER_SIGN_CERTS and _KEY"),
            ("install-deps.sh", ["--dry-run"], {}, 2,
             r"install-deps: unknown arguments: --dry-run; the one it takes is --check"),
        ]
        for script, args, env, code, line in cases:
            with self.subTest(script=script, args=args, env=env):
                ran = self.run_script(script, *args, env=env)
                self.assertEqual(ran.returncode, code, ran.stdout + ran.stderr)
                self.assertTrue(any(re.fullmatch(line, text) for text in ran.stderr.splitlines()),
                                f"no line {line!r} in:\n{ran.stderr}")
                self.assertFalse(self.started.exists(),
                                 f"started before refusing: {self.started.read_text().split()}"
                                 if self.started.exists() else "")

    def test_the_stress_runs_start_and_say_what_they_take(self):
        # Reading the arguments is the script's first step: its usage comes before anything else.
        ran = self.run_script("stress.sh", "--help")
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertIn("--layer {32,twin}", ran.stdout)
        self.assertFalse(self.started.exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)
