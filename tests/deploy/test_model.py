"""The agents' model alone (deploy_model), on a scripted machine: each tool's reading of a
detection script and of an exit code, as its documentation's tables give them, the order and the
retries of a cycle, and the detection script as PowerShell runs it. No Wine needed."""

import unittest

import deploy_model as model


class ScriptedMachine:
    """Answers the agent from lists: the detections' results and the command's exit codes."""

    def __init__(self, detections: list[model.Ran], codes: list[int], signer: str | None = None):
        self.detections, self.codes, self.waits = list(detections), list(codes), []
        self.signer = signer

    def script_signer(self) -> str | None:
        return self.signer

    def detect(self) -> model.Ran:
        return self.detections.pop(0)

    def run_command(self) -> int:
        return self.codes.pop(0)

    def wait(self, how_long: str) -> None:
        self.waits.append(how_long)


FOUND = model.Ran(0, b"plug-in removed\r\n", b"")
NOTHING = model.Ran(0, b"", b"")
ERROR_ONLY = model.Ran(0, b"", b"error\r\n")


class DetectionTables(unittest.TestCase):
    def test_every_row_of_both_tools_tables(self):
        rows = [  # code, out, err: Intune detected, Configuration Manager's state
            (0, b"", b"", False, "not installed"),
            (0, b"", b"x", False, "unknown"),
            (0, b"x", b"", True, "installed"),
            (0, b"x", b"x", True, "installed"),
            (1, b"", b"", False, "unknown"),
            (1, b"", b"x", False, "unknown"),
            (1, b"x", b"", False, "unknown"),
            (-1073741819, b"x", b"x", False, "unknown"),
        ]
        for code, out, err, intune, cm in rows:
            with self.subTest(code=code, out=out, err=err):
                ran = model.Ran(code, out, err)
                self.assertEqual(model.intune_detected(ran), intune)
                self.assertEqual(model.cm_detection_state(ran), cm)

    def test_default_return_codes(self):
        for code, intune, cm in [(0, "success", "success"), (1707, "success", "failure"),
                                 (3010, "soft reboot", "soft reboot"),
                                 (1641, "hard reboot", "hard reboot"), (1618, "retry", "fast retry"),
                                 (1, "failed", "failure"), (2, "failed", "failure"),
                                 (255, "failed", "failure")]:
            with self.subTest(code=code):
                self.assertEqual((model.intune_return_kind(code), model.cm_return_kind(code)),
                                 (intune, cm))


BYPASS = model.CmClient(model.BYPASS)


class Cycles(unittest.TestCase):
    def cycle(self, tool, framing, detections, codes):
        machine = ScriptedMachine(detections, codes)
        if tool == "Configuration Manager":
            outcome = model.cm_cycle(machine, framing, BYPASS)
        else:
            outcome = model.TOOLS[tool](machine, framing)
        self.assertEqual((machine.detections, machine.codes), ([], []), "not all used")
        return outcome, machine.waits

    def test_install_detect_run_detect(self):
        for tool in model.TOOLS:
            with self.subTest(tool=tool):
                outcome, _ = self.cycle(tool, "install", [NOTHING, FOUND], [0])
                self.assertEqual((outcome.report, outcome.done, outcome.commands_run),
                                 ("Installed", True, 1))
                outcome, _ = self.cycle(tool, "install", [FOUND], [])
                self.assertEqual((outcome.report, outcome.done, outcome.commands_run),
                                 ("Installed", True, 0))

    def test_success_not_followed_by_detection_is_not_done(self):
        self.assertEqual(self.cycle("Intune", "install", [NOTHING, NOTHING], [0])[0].report,
                         "Failed (not detected after the command)")
        self.assertEqual(
            self.cycle("Configuration Manager", "install", [NOTHING, NOTHING], [0])[0].report,
            "Error (not detected after the command)")

    def test_retry_codes_are_tried_again_as_often_as_documented(self):
        outcome, waits = self.cycle("Intune", "install", [NOTHING], [1618] * 3)
        self.assertEqual((outcome.report, outcome.done, waits),
                         ("Failed (the command returned 1618)", False, ["5 minutes"] * 2))
        outcome, waits = self.cycle("Configuration Manager", "install", [NOTHING], [1618] * 11)
        self.assertEqual((outcome.report, outcome.commands_run, waits),
                         ("Error (the command returned 1618)", 11, ["2 hours"] * 10))
        # A retry that succeeds is followed by the detection.
        outcome, waits = self.cycle("Intune", "install", [NOTHING, FOUND], [1618, 0])
        self.assertEqual((outcome.report, outcome.commands_run), ("Installed", 2))

    def test_a_failed_detection_runs_nothing_in_configuration_manager(self):
        outcome, _ = self.cycle("Configuration Manager", "install", [ERROR_ONLY], [])
        self.assertEqual((outcome.report, outcome.commands_run),
                         ("Error (the detection method failed)", 0))
        outcome, _ = self.cycle("Intune", "install", [ERROR_ONLY, FOUND], [0])
        self.assertEqual((outcome.report, outcome.commands_run), ("Installed", 1))

    def test_uninstall_runs_only_what_is_detected(self):
        for tool in model.TOOLS:
            with self.subTest(tool=tool):
                outcome, _ = self.cycle(tool, "uninstall", [NOTHING], [])
                self.assertEqual((outcome.report, outcome.done, outcome.commands_run),
                                 ("Not installed", True, 0))
                outcome, _ = self.cycle(tool, "uninstall", [FOUND, NOTHING], [0])
                self.assertEqual((outcome.report, outcome.done, outcome.commands_run),
                                 ("Not installed", True, 1))


class ExecutionPolicy(unittest.TestCase):
    """Configuration Manager's client setting "PowerShell execution policy", All Signed unless a
    custom client setting says otherwise: the script runs, or nothing does."""

    def test_each_policy_and_signer(self):
        trusted = model.CmClient(model.ALL_SIGNED, frozenset({"CN=Publisher"}))
        rows = [  # client, signer, whether the install runs and ends Installed
            (model.DEFAULT_CLIENT, None, False),
            (model.DEFAULT_CLIENT, "CN=Publisher", False),   # signed, but trusted by nobody
            (trusted, None, False),
            (trusted, "CN=Someone else", False),
            (trusted, "CN=Publisher", True),
            (BYPASS, None, True),
        ]
        for client, signer, runs in rows:
            with self.subTest(policy=client.policy, signer=signer):
                machine = ScriptedMachine([NOTHING, FOUND] if runs else [], [0] if runs else [],
                                          signer)
                outcome = model.cm_cycle(machine, "install", client)
                self.assertEqual((machine.detections, machine.codes), ([], []))
                if runs:
                    self.assertEqual((outcome.report, outcome.commands_run), ("Installed", 1))
                else:
                    self.assertEqual((outcome.report, outcome.done, outcome.commands_run),
                                     ("Error (0x87D00327, Script is not signed)", False, 0))

    def test_the_default_is_all_signed_and_intune_has_no_such_setting(self):
        self.assertEqual(model.TOOLS["Configuration Manager"].__defaults__[0].policy,
                         model.ALL_SIGNED)
        outcome = model.TOOLS["Configuration Manager"](ScriptedMachine([], []), "install")
        self.assertEqual(outcome.commands_run, 0)
        outcome = model.TOOLS["Intune"](ScriptedMachine([NOTHING, FOUND], [0]), "install")
        self.assertEqual(outcome.report, "Installed")

    def test_a_policy_the_model_does_not_know_is_refused(self):
        with self.assertRaises(ValueError):
            model.cm_runs_script(model.CmClient("Restricted"), None)


class DetectionScript(unittest.TestCase):
    RECIPE = ("$ErrorActionPreference = 'SilentlyContinue'\n"
              '& "$env:ProgramFiles\\ZentrovaRemoval\\ZentrovaCheck.exe" /removed\n'
              "exit 0")

    def test_the_model_runs_only_scripts_without_logic_of_their_own(self):
        script = model.parse_script(self.RECIPE)
        self.assertEqual(script.lines(), self.RECIPE.splitlines())
        self.assertEqual(model.parse_script('& "$env:X\\c.exe" /detect; exit $LASTEXITCODE'),
                         model.Script(False, "$env:X\\c.exe", ["/detect"], True))
        for text in [self.RECIPE.replace("exit 0", "exit 1"),
                     self.RECIPE.replace("exit 0", "exit $LASTEXITCODE + 1"),
                     self.RECIPE + "\nWrite-Output x",
                     "if (Test-Path C:\\x) { 'x' }",
                     self.RECIPE.replace("& ", "")]:
            with self.subTest(text=text), self.assertRaises(ValueError):
                model.parse_script(text)

    SIGNATURE = ("# SIG # Begin signature block\r\n# MIIFigYJKoZIhvcNAQcCoIIFezCCBXcCAQEx\r\n"
                 "# DzANBglghkgBZQ==\r\n# SIG # End signature block\r\n")

    def test_a_signed_script_is_its_lines_and_a_signature_block_only(self):
        for text in [self.RECIPE.replace("\n", "\r\n") + "\r\n\r\n" + self.SIGNATURE,
                     self.RECIPE + "\n" + self.SIGNATURE]:
            with self.subTest(text=text):
                script = model.parse_script(text)
                self.assertEqual(script.lines(), self.RECIPE.splitlines())
                self.assertTrue(script.signature.startswith(model.SIGNATURE_BEGIN))
        block = self.SIGNATURE.splitlines()
        for text in [self.RECIPE + "\n" + self.SIGNATURE + "Write-Output x\n",
                     self.RECIPE + "\nWrite-Output x\n" + self.SIGNATURE,
                     self.RECIPE + "\n" + "\n".join(block[:-1]),
                     self.RECIPE + "\n" + "\n".join([block[0], "Write-Output x", block[-1]]),
                     self.RECIPE + "\n\n\n" + self.SIGNATURE]:
            with self.subTest(text=text), self.assertRaises(ValueError):
                model.parse_script(text)
        self.assertEqual(model.parse_script(self.RECIPE).signature, "")

    def test_a_folder_that_is_not_there(self):
        text = ("$ErrorActionPreference = 'SilentlyContinue'\n"
                'if (-not (Test-Path -LiteralPath "$env:ProgramData\\X")) { \'X removed\' }\n'
                "exit 0")
        script = model.parse_script(text)
        self.assertEqual(script.lines(), text.splitlines())
        asked = []

        def exists(there):
            def answer(path):
                asked.append(path)
                return there
            return answer
        self.assertEqual(model.run_script(script, None, exists(False)),
                         model.Ran(0, b"X removed\r\n", b""))
        self.assertEqual(model.run_script(script, None, exists(True)), model.Ran(0, b"", b""))
        self.assertEqual(asked, ["%ProgramData%\\X"] * 2)
        for other in [text.replace("-not ", ""), text.replace("{ 'X removed' }", "{ exit 1 }")]:
            with self.subTest(text=other), self.assertRaises(ValueError):
                model.parse_script(other)

    def test_a_program_that_is_not_there(self):
        started = []

        def start(line):
            started.append(line)
            return None

        silent = model.run_script(model.parse_script(self.RECIPE), start)
        self.assertEqual(started, ['"%ProgramFiles%\\ZentrovaRemoval\\ZentrovaCheck.exe" /removed'])
        self.assertEqual(silent, model.Ran(0, b"", b""))
        loud = model.run_script(model.Script(False, "$env:X\\c.exe", []), start)
        self.assertEqual((loud.code, loud.out), (0, b""))
        self.assertNotEqual(loud.err, b"")

    def test_a_program_that_ran_gives_its_outputs_and_the_exit_line_its_code(self):
        ran = model.Ran(7, b"o", b"e")
        passing_on = model.parse_script(self.RECIPE.replace("exit 0", "exit $LASTEXITCODE"))
        self.assertIs(model.run_script(passing_on, lambda line: ran), ran)
        # "exit 0": a crash's code is not passed on; what the program wrote still is.
        self.assertEqual(model.run_script(model.parse_script(self.RECIPE), lambda line: ran),
                         model.Ran(0, b"o", b"e"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
