"""The deployment recipe of docs/deploying.md, run as Intune's and Configuration Manager's agents
run it.

The install command, the detection script, the uninstall command and the retirement script are
read from that page (the blocks after its "recipe:" markers). A command line is handed, byte for
byte, to Wine's own cmd.exe by the launcher (tests/deploy/launcher.cpp), from the package's content
folder, as an agent hands it to CreateProcess; the detection runs the check exactly as the script
does (deploy_model.run_script), the path expanded in the launcher's own process. The shipped
build's launcher is a 32-bit program, as both contexts of the recipe are; the twin's is a 64-bit
one, where both contexts are 64-bit. The model of each tool's agent (deploy_model) decides what the
tool reports.

Every state starts on a machine with nothing of ours on it. In each, the tool reports "done"
only when the check looked at every version and found no plug-in file, and otherwise ends in a
state it shows as not done, to try again at its next cycle; the first cycle always runs the
command. The retirement, an uninstall of the same app, is reported done only where the check's
folder is gone, and runs nothing where the check does not say that the plug-in is removed. The
recipe before this test is kept as a fixture (former_recipe.md), and the model rejects it on a
fresh machine; a machine it ran on ends, after the page's move, with no program in a folder a
user can write.

Configuration Manager runs each cycle under the client setting the page gives (its "client
setting" block); under the default setting, All Signed, the page's unsigned script runs nothing,
and a script signed by a publisher the client trusts (signed here with a throwaway certificate,
verified by osslsigncode as the client would verify it) runs as the unsigned one does under Bypass.

Usage: WINEPREFIX=... python3 test_recipe.py EXE CHECK LAUNCHER CRASHING_CHECK
    FAILING_UNINSTALLER FILE_HOLDER RECIPE_PAGE
"""

import dataclasses
import functools
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import deploy_model as model
from uninstaller_tools import e2e
from uninstaller_tools import process_tree
from uninstaller_tools import wine_fixture as fx

ROOT = r"C:\e2e"
# The package's content folder, where an agent starts the command (Intune: C:\Windows\IMECache,
# Configuration Manager: its client cache).
CONTENT = r"C:\deploy\content"
EXE_NAME, CHECK_NAME = "CorelDRAWZentrova_卸载程序.exe", "ZentrovaCheck.exe"
# The folders %ProgramFiles% names for a 32-bit and a 64-bit process; the check's place is in one.
PROGRAM_FILES = (r"C:\Program Files", r"C:\Program Files (x86)")
# A command runs three programs (cmd.exe, the uninstaller, the check), each held to the budget of
# one run (which grows with the machine's load, as e2e.time_budget says); the uninstall command one,
# cmd.exe running the retirement script.
PROGRAMS_IN_A_COMMAND = 3
PROGRAMS_IN_THE_UNINSTALL = 1
# The retirement script's name in the package, as the uninstall command names it.
RETIRE_NAME = "ZentrovaRetire.cmd"

FIXTURE = pathlib.Path(__file__).with_name("former_recipe.md")
# The former recipe's folder, and %ProgramData% as Wine names it.
FORMER = r"C:\ProgramData\ZentrovaRemoval"
KNOWN_FOLDERS = {"%ProgramData%": r"C:\ProgramData"}


def client_setting(text: str) -> model.CmClient:
    """The Configuration Manager client setting the page's "client setting" block gives."""
    name, _, value = recipe_block(text, "client setting").partition(": ")
    if name != "PowerShell execution policy":
        raise AssertionError(f"the client setting block names {name!r}")
    return model.CmClient(value)


def expand(path: str) -> str:
    for variable, folder in KNOWN_FOLDERS.items():
        if path.startswith(variable + "\\"):
            return folder + path[len(variable):]
    raise AssertionError(f"the test does not know the folder of {path}")


def recipe_block(text: str, name: str) -> str:
    """The fenced block after the marker "<!-- recipe: NAME -->", without the indentation of a list
    item it stands in."""
    found = re.search(r"<!-- recipe: " + re.escape(name) + r" -->\n( *)```[a-z]*\n(.*?)\n *```",
                      text, re.S)
    if not found:
        raise AssertionError(f'no "recipe: {name}" block')
    indent = found.group(1)
    lines = found.group(2).split("\n")
    if not all(line.startswith(indent) for line in lines):
        raise AssertionError(f'the "recipe: {name}" block is not indented as its fence')
    return "\n".join(line[len(indent):] for line in lines)


def check_place(command_line: str) -> str:
    """The folder the command line copies the check to, as its text names it."""
    found = re.search(r'copy /y ' + re.escape(CHECK_NAME) + r' "([^"]+)\\"', command_line)
    if not found:
        raise AssertionError(f"the command line copies no {CHECK_NAME}: {command_line}")
    return found.group(1)


@dataclasses.dataclass
class State:
    """A state of the issue: how the machine is set up (after a fresh start), what each tool reports
    at the end of the first cycle, and whether the check can then say "nothing left"."""
    name: str
    set_up: object
    intune: str
    cm: str
    removed: bool
    package: dict = dataclasses.field(default_factory=dict)  # stand-ins, by the name they take


class Recipe(e2e.ExeTest):
    folders = (ROOT, CONTENT, r"C:\Program Files\ZentrovaRemoval",
               r"C:\Program Files (x86)\ZentrovaRemoval", FORMER)
    slowest_command = 0.0

    @classmethod
    def tearDownClass(cls):
        print(f"\n  slowest run of the command line: {cls.slowest_command:.2f} s "
              f"(budget {PROGRAMS_IN_A_COMMAND} x {e2e.TIME_BUDGET:.0f} s, more under load)",
              file=sys.stderr)
        super().tearDownClass()

    @classmethod
    def setUpClass(cls):
        text = pathlib.Path(cls.args["recipe"]).read_text(encoding="utf-8")
        cls.command_line = recipe_block(text, "command line")
        cls.script = model.parse_script(recipe_block(text, "detection script"))
        cls.uninstall_line = recipe_block(text, "uninstall command")
        cls.retire_script = recipe_block(text, "retirement script")
        cls.script_text = recipe_block(text, "detection script")
        cls.client = client_setting(text)
        # Each tool's cycle; Configuration Manager's under the page's client setting.
        cls.tools = {"Intune": model.intune_cycle,
                     "Configuration Manager": functools.partial(model.cm_cycle,
                                                                client=cls.client)}
        cls.former_line = recipe_block(text, "former folder command")
        cls.former_script = model.parse_script(recipe_block(text,
                                                            "former folder detection script"))

    # ---- The machine, as the agents see it --------------------------------------------------

    def machine(self, command_line: str, script: model.Script, on_wait=None,
                programs: int = PROGRAMS_IN_A_COMMAND, signer: str | None = None) -> "WineMachine":
        return WineMachine(self, command_line, script, on_wait or (lambda how_long: None),
                           programs, signer)

    def retirement(self) -> "WineMachine":
        """The agent of an uninstall assignment: the same detection, the uninstall command."""
        return self.machine(self.uninstall_line, self.script, programs=PROGRAMS_IN_THE_UNINSTALL)

    def package(self, stand_ins: dict[str, str] | None = None, without: str = "") -> None:
        """Puts the package's files in the content folder: the shipped programs, or stand-ins,
        and the retirement script as an administrator saves it from the page."""
        folder = fx.host_path(CONTENT)
        folder.mkdir(parents=True, exist_ok=True)
        files = {EXE_NAME: self.exe, CHECK_NAME: self.args["check"]}
        files.update({name: self.args[arg] for name, arg in (stand_ins or {}).items()})
        for name, source in files.items():
            if name != without:
                shutil.copyfile(source, folder / name)
        (folder / RETIRE_NAME).write_bytes(self.retire_script.replace("\n", "\r\n").encode("ascii")
                                           + b"\r\n")

    def checks_folder(self) -> str | None:
        """The folder of Program Files the check was put in, where it is."""
        made = [folder for folder in PROGRAM_FILES
                if fx.host_path(folder + r"\ZentrovaRemoval").exists()]
        self.assertLessEqual(len(made), 1, made)
        return made[0] + r"\ZentrovaRemoval" if made else None

    def plugin_files_left(self, planted: list[str]) -> list[str]:
        return [path for path in planted if fx.host_path(path).exists()]

    def assert_cycle(self, tool: str, outcome: model.Outcome, report: str,
                     planted: list[str], removed: bool) -> None:
        """The tool's report, and the promises every cycle keeps: "done" exactly when the check
        can say that nothing is left (no planted plug-in file, every version looked at), and the
        command run on a first cycle."""
        story = f"{tool}: {outcome.report}\n  " + "\n  ".join(outcome.events)
        self.assertEqual(outcome.report, report, story)
        self.assertEqual(outcome.done, removed, story)
        if outcome.done:
            self.assertEqual(self.plugin_files_left(planted), [], story)

    # ---- The recipe's text --------------------------------------------------------------------

    def test_the_check_runs_as_system_from_a_folder_only_administrators_can_write(self):
        place = check_place(self.command_line)
        self.assertTrue(model.admin_only(place), place)
        # The detection runs the check from the same folder, the variable named the same way.
        self.assertEqual(re.sub(r"\$env:(\w+)", r"%\1%", self.script.path),
                         place + "\\" + CHECK_NAME)
        for folder in (r"%ProgramData%\ZentrovaRemoval", r"C:\ZentrovaRemoval",
                       r"%TEMP%\ZentrovaRemoval", r"%ProgramFiles%\..\ProgramData\X",
                       r"%ProgramFilesX%\X"):
            self.assertFalse(model.admin_only(folder), folder)

    def test_the_detection_script_is_exactly_what_the_model_runs(self):
        text = pathlib.Path(self.args["recipe"]).read_text(encoding="utf-8")
        self.assertEqual(recipe_block(text, "detection script").splitlines(), self.script.lines())
        self.assertTrue(self.script.silent)
        self.assertEqual(self.script.switches, ["/removed"])

    def test_the_uninstall_command_runs_the_packages_script_on_the_checks_folder_only(self):
        # Intune does not expand environment variables in an uninstall command: the command names
        # the script in the package, and the script, run by cmd, expands them.
        self.assertEqual(self.uninstall_line, f"cmd /c {RETIRE_NAME}")
        place = check_place(self.command_line)
        lines = self.retire_script.splitlines()
        # Without an argument, the check's folder; with "former", the former recipe's.
        self.assertEqual(lines, ["@echo off", f'set "folder={place}"',
                                 'if "%~1"=="former" set "folder=%ProgramData%\\ZentrovaRemoval"',
                                 'rmdir /s /q "%folder%" 2>nul', 'if exist "%folder%\\" exit 1',
                                 "exit 0"])
        self.assertTrue(model.admin_only(place), place)
        self.assertEqual(self.former_line, f"cmd /c {RETIRE_NAME} former")

    # ---- Every state, from a fresh machine ------------------------------------------------------

    def run_state(self, state: State) -> None:
        for tool, report in (("Intune", state.intune), ("Configuration Manager", state.cm)):
            with self.subTest(state=state.name, tool=tool):
                self.setUp()
                self.package(state.package)
                planted = state.set_up()
                outcome = self.tools[tool](self.machine(self.command_line, self.script),
                                            "install")
                self.assertGreaterEqual(outcome.commands_run, 1, "a fresh machine's first cycle "
                                        "did not run the command")
                self.assert_cycle(tool, outcome, report, planted, state.removed)

    def test_every_state_ends_as_the_table_says(self):
        def several_versions():
            planted = [fx.install(v, ROOT + "\\Corel" + v.replace(".0", "")) for v in
                       ("9.0", "13.0", "15.0")]
            for path in planted:
                fx.plant(path)
            return planted

        def attribute(letters):
            def set_up():
                planted = fx.install("12.0", ROOT + r"\Corel12")
                fx.plant(planted, attributes=letters)
                return [planted]
            return set_up

        def could_not_look(version_value):
            def set_up():
                fx.set_value("9.0", "REG_SZ", version_value)
                planted = fx.install("13.0", ROOT + r"\Corel13")
                fx.plant(planted)
                return [planted]
            return set_up

        def one_plain_file():
            planted = fx.install("13.0", ROOT + r"\Corel13")
            fx.plant(planted)
            return [planted]

        states = [
            State("plug-in in several versions, removed in one run", several_versions,
                  "Installed", "Installed", True),
            State("the plug-in never installed", lambda: [], "Installed", "Installed", True),
            State("read-only plug-in file", attribute("R"), "Failed (the command returned 1)",
                  "Error (the command returned 1)", False),
            State("hidden and system plug-in file", attribute("HS"),
                  "Failed (the command returned 1)", "Error (the command returned 1)", False),
            State("a value too short to name a folder", could_not_look(r"C:\ab"),
                  "Failed (the command returned 2)", "Error (the command returned 2)", False),
            State("a value longer than the uninstaller reads",
                  could_not_look(ROOT + "\\" + "x" * 1100 + r"\Config"),
                  "Failed (the command returned 2)", "Error (the command returned 2)", False),
            State("a relative derived path", could_not_look("Config"),
                  "Failed (the command returned 2)", "Error (the command returned 2)", False),
            State("the check crashes", one_plain_file, "Failed (the command returned 3221225477)",
                  "Error (the command returned 3221225477)", False,
                  {CHECK_NAME: "crashing_check"}),
            State("the uninstaller ends with 255", one_plain_file,
                  "Failed (the command returned 255)", "Error (the command returned 255)", False,
                  {EXE_NAME: "failing_uninstaller"}),
        ]
        for state in states:
            self.run_state(state)

    def test_a_package_without_the_check_fails_at_its_copy(self):
        for tool, report in (("Intune", "Failed (the command returned 1)"),
                             ("Configuration Manager", "Error (the command returned 1)")):
            with self.subTest(tool=tool):
                self.setUp()
                self.package(without=CHECK_NAME)
                planted = fx.install("13.0", ROOT + r"\Corel13")
                fx.plant(planted)
                outcome = self.tools[tool](self.machine(self.command_line, self.script),
                                            "install")
                self.assert_cycle(tool, outcome, report, [planted], False)
                # The copy failed: the uninstaller was not started.
                self.assertTrue(fx.host_path(planted).exists())

    def in_use(self):
        """A fresh machine whose plug-in file the running host application holds."""
        self.setUp()
        self.package()
        planted = fx.install("13.0", ROOT + r"\Corel13")
        fx.plant(planted)
        return planted, fx.HeldFile(self.args["holder"], planted, ROOT + r"\Holder")

    def assert_next_cycle_runs_nothing(self, tool: str, planted: str) -> None:
        outcome = self.tools[tool](self.machine(self.command_line, self.script), "install")
        self.assert_cycle(tool, outcome, "Installed", [planted], True)
        self.assertEqual(outcome.commands_run, 0)

    def test_a_file_in_use_is_tried_again_and_removed_at_the_next_cycle(self):
        # Intune: the application stays open through the three attempts; the cycle fails.
        planted, holder = self.in_use()
        with holder as held:
            waits = []
            outcome = model.intune_cycle(
                self.machine(self.command_line, self.script, waits.append), "install")
            self.assert_cycle("Intune", outcome, "Failed (the command returned 1618)", [planted],
                              False)
            # Each attempt got "try again", and the agent waited between them.
            self.assertEqual((outcome.commands_run, len(waits)), (model.INTUNE_ATTEMPTS,
                                                                   model.INTUNE_ATTEMPTS - 1))
            self.assertEqual(held.let_go(), 0)
        # The application was closed before the next cycle, which removes the file.
        outcome = model.intune_cycle(self.machine(self.command_line, self.script), "install")
        self.assert_cycle("Intune", outcome, "Installed", [planted], True)
        self.assertEqual(outcome.commands_run, 1)
        self.assert_next_cycle_runs_nothing("Intune", planted)

    def test_a_file_in_use_is_removed_by_a_fast_retry_once_the_application_is_closed(self):
        # Configuration Manager: the application is closed during the second two-hour wait, so
        # the third run removes the file in the same evaluation. (Held through all ten fast
        # retries, the evaluation ends in an error: deploy_model's own test, test_model.py.)
        planted, holder = self.in_use()
        with holder as held:
            waits = []

            def wait(how_long):
                waits.append(how_long)
                if len(waits) == 2:
                    self.assertEqual(held.let_go(), 0)
            outcome = self.tools["Configuration Manager"](
                self.machine(self.command_line, self.script, wait), "install")
            self.assert_cycle("Configuration Manager", outcome, "Installed", [planted], True)
            self.assertEqual(outcome.events[1:6], ["command: exit 1618 (fast retry)", "wait 2 hours",
                                                   "command: exit 1618 (fast retry)", "wait 2 hours",
                                                   "command: exit 0 (success)"])
        self.assert_next_cycle_runs_nothing("Configuration Manager", planted)

    # ---- The retirement ------------------------------------------------------------------------

    def test_retirement_removes_the_checks_folder_where_the_plug_in_is_gone(self):
        for tool in model.TOOLS:
            with self.subTest(tool=tool):
                self.setUp()
                self.package()
                planted = fx.install("13.0", ROOT + r"\Corel13")
                fx.plant(planted)
                outcome = self.tools[tool](self.machine(self.command_line, self.script),
                                            "install")
                self.assert_cycle(tool, outcome, "Installed", [planted], True)
                folder = self.checks_folder()
                self.assertIsNotNone(folder, "the install command put no check in place")
                outcome = self.tools[tool](self.retirement(), "uninstall")
                story = "\n  ".join(outcome.events)
                self.assertEqual((outcome.report, outcome.done, outcome.commands_run),
                                 ("Not installed", True, 1), story)
                self.assertIsNone(self.checks_folder(), story)
                self.assertFalse(fx.host_path(planted).exists())
                # Retired: a later cycle finds nothing to uninstall.
                outcome = self.tools[tool](self.retirement(), "uninstall")
                self.assertEqual((outcome.report, outcome.commands_run), ("Not installed", 0))

    def test_retirement_fails_while_the_check_cannot_be_removed(self):
        # The check held open, as an inventory tool reading its version block might: the folder
        # stays, the script ends with 1, and the tool reports the uninstall failed.
        reports = {"Intune": "Failed (the command returned 1)",
                   "Configuration Manager": "Error (the command returned 1)"}
        for tool, report in reports.items():
            with self.subTest(tool=tool):
                self.setUp()
                self.package()
                outcome = self.tools[tool](self.machine(self.command_line, self.script),
                                            "install")
                self.assertEqual(outcome.report, "Installed")
                folder = self.checks_folder()
                with fx.HeldFile(self.args["holder"], folder + "\\" + CHECK_NAME,
                                 ROOT + r"\Holder") as held:
                    outcome = self.tools[tool](self.retirement(), "uninstall")
                    self.assertEqual((outcome.report, outcome.done), (report, False),
                                     "\n  ".join(outcome.events))
                    self.assertEqual(held.let_go(), 0)
                self.assertEqual(self.checks_folder(), folder)
                # Let go of, it goes at the next cycle.
                outcome = self.tools[tool](self.retirement(), "uninstall")
                self.assertEqual((outcome.report, outcome.done), ("Not installed", True))
                self.assertIsNone(self.checks_folder())

    def test_retirement_runs_nothing_where_a_plug_in_file_is_left(self):
        # Retired too early: the check does not say "plug-in removed", so neither tool runs the
        # uninstall command there, and the check and the file both stay. The tools' "Not
        # installed" is true of the app; deploying.md says to retire only a clean fleet.
        for tool in model.TOOLS:
            with self.subTest(tool=tool):
                self.setUp()
                self.package()
                planted = fx.install("12.0", ROOT + r"\Corel12")
                fx.plant(planted, attributes="R")
                outcome = self.tools[tool](self.machine(self.command_line, self.script),
                                            "install")
                self.assertFalse(outcome.done, outcome.report)
                folder = self.checks_folder()
                outcome = self.tools[tool](self.retirement(), "uninstall")
                self.assertEqual((outcome.report, outcome.done, outcome.commands_run),
                                 ("Not installed", True, 0))
                self.assertEqual(self.checks_folder(), folder)
                self.assertTrue(fx.host_path(planted).exists())

    # ---- The recipe before this test --------------------------------------------------------------

    def test_the_model_rejects_the_recipe_before_this_test_on_a_fresh_machine(self):
        text = FIXTURE.read_text(encoding="utf-8")
        command_line = recipe_block(text, "command line")
        script = model.parse_script(recipe_block(text, "detection script"))
        self.assertFalse(model.admin_only(check_place(command_line)))
        said = {}
        for tool in model.TOOLS:
            self.setUp()
            self.package()
            planted = fx.install("13.0", ROOT + r"\Corel13")
            fx.plant(planted)
            outcome = self.tools[tool](self.machine(command_line, script), "uninstall")
            said[tool] = outcome
            print(f"\n  the former recipe, {tool}: {outcome.report}; commands run: "
                  f"{outcome.commands_run}\n    " + "\n    ".join(outcome.events),
                  file=sys.stderr)
            # The uninstaller never ran on the first cycle, and the file is still there.
            self.assertEqual(outcome.commands_run, 0)
            self.assertTrue(fx.host_path(planted).exists())
        # Intune reads the missing check as "not installed": the uninstall is reported done with
        # the plug-in still there. Configuration Manager reads PowerShell's error record as a
        # failed detection and never runs the command.
        self.assertEqual((said["Intune"].report, said["Intune"].done), ("Not installed", True))
        self.assertEqual((said["Configuration Manager"].report, said["Configuration Manager"].done),
                         ("Error (the detection method failed)", False))


    # ---- Configuration Manager's execution policy ----------------------------------------------

    def test_the_page_sets_bypass_and_the_default_policy_runs_nothing(self):
        self.assertEqual(self.client, model.CmClient(model.BYPASS))
        # Under the default client setting the unsigned script is not run: no command, the
        # plug-in file stays, and the console shows the policy's error.
        self.setUp()
        self.package()
        planted = fx.install("13.0", ROOT + r"\Corel13")
        fx.plant(planted)
        outcome = model.cm_cycle(self.machine(self.command_line, self.script), "install",
                                 model.DEFAULT_CLIENT)
        self.assertEqual((outcome.report, outcome.commands_run),
                         (f"Error ({model.NOT_SIGNED})", 0))
        self.assertTrue(fx.host_path(planted).exists())
        self.assertIsNone(self.checks_folder())

    def test_a_script_signed_by_a_trusted_publisher_runs_under_all_signed(self):
        with tempfile.TemporaryDirectory() as scratch:
            folder = pathlib.Path(scratch)
            subject = "/CN=Throwaway Recipe Signer"
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                            folder / "key.pem", "-out", folder / "cert.pem", "-subj", subject,
                            "-days", "2", "-addext", "extendedKeyUsage=codeSigning"],
                           check=True, capture_output=True)
            unsigned = folder / "ZentrovaDetect.ps1"
            unsigned.write_bytes(self.script_text.replace("\n", "\r\n").encode("ascii") + b"\r\n")
            signed = folder / "signed.ps1"
            subprocess.run(["osslsigncode", "sign", "-h", "sha256", "-certs", folder / "cert.pem",
                            "-key", folder / "key.pem", "-in", unsigned, "-out", signed],
                           check=True, capture_output=True)
            tampered = folder / "tampered.ps1"
            tampered.write_bytes(signed.read_bytes().replace(b"/removed", b"/detect"))
            trusted = model.CmClient(model.ALL_SIGNED, frozenset({subject}))
            for name, path, client, report in [
                    ("signed, trusted", signed, trusted, "Installed"),
                    ("signed, publisher not trusted", signed, model.DEFAULT_CLIENT, None),
                    ("changed after signing", tampered, trusted, None)]:
                with self.subTest(case=name):
                    self.setUp()
                    self.package()
                    planted = fx.install("13.0", ROOT + r"\Corel13")
                    fx.plant(planted)
                    text = path.read_bytes().decode("ascii")
                    script = model.parse_script(text)
                    # Signed, it is still the page's three lines.
                    self.assertEqual(script.lines() == self.script.lines(), path == signed)
                    self.assertTrue(script.signature)
                    machine = self.machine(self.command_line, script,
                                           signer=verified_signer(path, folder / "cert.pem"))
                    outcome = model.cm_cycle(machine, "install", client)
                    if report:
                        self.assert_cycle(tool="Configuration Manager", outcome=outcome,
                                          report=report, planted=[planted], removed=True)
                    else:
                        self.assertEqual((outcome.report, outcome.commands_run),
                                         (f"Error ({model.NOT_SIGNED})", 0))
                        self.assertTrue(fx.host_path(planted).exists())

    # ---- The move from the former recipe -------------------------------------------------------

    def test_a_machine_of_the_former_recipe_ends_with_no_program_a_user_can_write(self):
        fixture = FIXTURE.read_text(encoding="utf-8")
        former_command = recipe_block(fixture, "command line")
        former_place = check_place(former_command)
        self.assertEqual(expand(former_place), FORMER)
        self.assertEqual(re.sub(r"\$env:(\w+)", r"%\1%", self.former_script.path), former_place)
        for tool in self.tools:
            with self.subTest(tool=tool):
                self.setUp()
                self.package()
                planted = fx.install("13.0", ROOT + r"\Corel13")
                fx.plant(planted)
                # The former recipe ran there once: its check is in %ProgramData%.
                ran = self.machine(former_command, self.script).launch(
                    former_command, CONTENT, False, PROGRAMS_IN_A_COMMAND)
                self.assertEqual(ran.code, 0, ran.err)
                self.assertTrue(fx.host_path(FORMER + "\\" + CHECK_NAME).exists())
                # Step 1 stops the old app: nothing runs it from here on. Step 2, the recipe.
                outcome = self.tools[tool](self.machine(self.command_line, self.script), "install")
                self.assert_cycle(tool, outcome, "Installed", [planted], True)
                # Step 3, the second app: its command removes the former folder.
                cleanup = self.machine(self.former_line, self.former_script,
                                       programs=PROGRAMS_IN_THE_UNINSTALL)
                outcome = self.tools[tool](cleanup, "install")
                self.assertEqual((outcome.report, outcome.done, outcome.commands_run),
                                 ("Installed", True, 1), "\n  ".join(outcome.events))
                self.assertFalse(fx.host_path(FORMER).exists())
                # No program of ours is left outside the folders only administrators can write.
                self.assertTrue(model.admin_only(check_place(self.command_line)))
                self.assertIsNotNone(self.checks_folder())
                # Done: the next cycle of the second app runs nothing.
                outcome = self.tools[tool](cleanup, "install")
                self.assertEqual((outcome.report, outcome.commands_run), ("Installed", 0))

    def test_the_second_app_runs_nothing_where_the_former_recipe_never_ran(self):
        for tool in self.tools:
            with self.subTest(tool=tool):
                self.setUp()
                self.package()
                outcome = self.tools[tool](
                    self.machine(self.former_line, self.former_script,
                                 programs=PROGRAMS_IN_THE_UNINSTALL), "install")
                self.assertEqual((outcome.report, outcome.commands_run), ("Installed", 0))

    def test_the_second_app_fails_while_the_former_check_cannot_be_removed(self):
        # The former check held open: the folder stays, the script ends with 1.
        reports = {"Intune": "Failed (the command returned 1)",
                   "Configuration Manager": "Error (the command returned 1)"}
        for tool, report in reports.items():
            with self.subTest(tool=tool):
                self.setUp()
                self.package()
                fx.host_path(FORMER).mkdir(parents=True)
                shutil.copyfile(self.args["check"], fx.host_path(FORMER + "\\" + CHECK_NAME))
                cleanup = self.machine(self.former_line, self.former_script,
                                       programs=PROGRAMS_IN_THE_UNINSTALL)
                with fx.HeldFile(self.args["holder"], FORMER + "\\" + CHECK_NAME,
                                 ROOT + r"\Holder") as held:
                    outcome = self.tools[tool](cleanup, "install")
                    self.assertEqual((outcome.report, outcome.done), (report, False),
                                     "\n  ".join(outcome.events))
                    self.assertEqual(held.let_go(), 0)
                outcome = self.tools[tool](cleanup, "install")
                self.assertEqual((outcome.report, outcome.done), ("Installed", True))
                self.assertFalse(fx.host_path(FORMER).exists())


def verified_signer(script: pathlib.Path, ca: pathlib.Path) -> str | None:
    """The subject of the script's signer where its signature holds for its text and chains to ca
    (the machine's trusted certificates), as osslsigncode verifies it; None otherwise."""
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", script],
                            capture_output=True, text=True, errors="replace")
    if result.returncode != 0:
        return None
    found = re.search(r"Signer #0:\s*\n\s*Subject: (.*)\n", result.stdout)
    return found.group(1) if found else None


class WineMachine:
    """The agent's view of the prefix: the detection script run as deploy_model runs it, with the
    program started by the launcher (in the detection's working folder, C:\\), and the command
    line started by the launcher in the content folder."""

    def __init__(self, test: Recipe, command_line: str, script: model.Script, on_wait,
                 programs: int, signer: str | None = None):
        self.test, self.command_line, self.script, self.on_wait = test, command_line, script, on_wait
        self.programs, self.signer = programs, signer

    def script_signer(self) -> str | None:
        return self.signer

    def launch(self, line: str, cwd: str, expand: bool, programs: int,
               the_check: bool = False) -> fx.Ran:
        """Starts line through the launcher; it runs programs programs, each held to one run's
        budget. the_check: the line starts the check alone, and counts among its runs."""
        try:
            ran = e2e.launch(self.test.args["launcher"], line, cwd=cwd, expand=expand,
                             timeout=e2e.HANG_LIMIT)
        except subprocess.TimeoutExpired as expired:
            self.test.fail(f"{line} did not end within {e2e.HANG_LIMIT:.0f} s: it hangs"
                           + process_tree.stopped(expired))
        if the_check:
            e2e.ExeTest.slowest_check = max(e2e.ExeTest.slowest_check, ran.seconds)
        else:
            Recipe.slowest_command = max(Recipe.slowest_command, ran.seconds)
        self.test.assert_within_budget(ran.seconds, line, programs)
        return ran

    def detect(self) -> model.Ran:
        def start(line: str) -> model.Ran | None:
            ran = self.launch(line, "C:\\", True, 1, the_check=True)
            if ran.code is None:
                # Not there: file or path not found, as PowerShell finds it.
                self.test.assertRegex(ran.err, rb"^not started (2|3)$")
                return None
            return model.Ran(ran.code, ran.out, ran.err)
        return model.run_script(self.script, start,
                                lambda path: fx.host_path(expand(path)).is_dir())

    def run_command(self) -> int:
        ran = self.launch(self.command_line, CONTENT, False, self.programs)
        self.test.assertIsNotNone(ran.code, ran.err)
        return ran.code

    def wait(self, how_long: str) -> None:
        self.on_wait(how_long)


if __name__ == "__main__":
    e2e.main("check", "launcher", "crashing_check", "failing_uninstaller", "holder", "recipe")
