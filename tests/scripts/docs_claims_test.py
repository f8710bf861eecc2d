"""The table of claims in docs/developing.md, and the commands the maintainer's pages name, against
what the build registers.

Each row of the table names a test that shows a claim: a CTest name, with a case after a colon
(a GoogleTest Suite.Case, or a Python test_... method), and the test's file. The row holds when the
name is a test some preset's build registers, the file is that test's (its script, or a source of
the program it runs), and the case is defined in the file. Each preset is configured in a scratch
folder, as on a fresh clone: CTest lists what it registered, and the compile commands which
sources make each program; nothing is built.

The commands in the fenced blocks of docs/developing.md and docs/releasing.md hold when every
script they start is in the tree, every preset they name is one of CMakePresets.json's, every
target they build is one of that preset's build, every `ctest -R` selects at least one test of
that preset's build, and every test and case the stress script is given is there.

    python3 docs_claims_test.py
"""

import ast
import json
import pathlib
import re
import shlex
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CLAIMS_PAGE = "docs/developing.md"
COMMAND_PAGES = ("docs/developing.md", "docs/releasing.md")
CLAIMS_HEADING = "## Claims and the tests that show them"
# The presets whose tests a row may name, configured in this order as they are needed (most claims
# are the shipped build's). The coverage presets register the tests of host and windows64 again,
# and no others.
PRESET_ORDER = ("windows", "host", "windows64", "fuzz")


class Build:
    """One preset configured in a scratch folder: its tests, with their commands, its programs'
    sources, and its targets."""

    def __init__(self, preset: str, folder: pathlib.Path):
        self.preset = preset
        configured = subprocess.run(["cmake", "--preset", preset, "-B", str(folder)], cwd=ROOT,
                                    capture_output=True, text=True)
        if configured.returncode != 0:
            raise AssertionError(f"cmake --preset {preset} does not configure:\n"
                                 + configured.stdout + configured.stderr)
        listed = subprocess.run(["ctest", "--test-dir", str(folder), "--show-only=json-v1"],
                                capture_output=True, text=True, check=True)
        # CTest leaves out the command of a test whose program is not built yet; the files CMake
        # wrote for CTest name it all the same.
        written = {}
        for testfile in folder.rglob("CTestTestfile.cmake"):
            for name, words in re.findall(r'^add_test\(\[=\[(.+?)\]=\] (.*)\)$',
                                          testfile.read_text(), flags=re.M):
                written[name] = [re.sub(r"\\(.)", r"\1", word)
                                 for word in re.findall(r'"((?:[^"\\]|\\.)*)"', words)]
        self.tests = {test["name"]: test.get("command") or written.get(test["name"], [])
                      for test in json.loads(listed.stdout)["tests"]}
        # The sources of each program, from the object files the compile commands make.
        self.sources: dict[str, set] = {}
        for entry in json.loads((folder / "compile_commands.json").read_text()):
            found = re.search(r"CMakeFiles/([^/]+)\.dir/", entry["command"])
            if found:
                self.sources.setdefault(found[1], set()).add(
                    str(pathlib.Path(entry["file"]).resolve()))
        targets = subprocess.run(["ninja", "-C", str(folder), "-t", "targets", "all"],
                                 capture_output=True, text=True, check=True).stdout
        self.targets = set(re.findall(r"^([^\s:/]+): phony$", targets, flags=re.M))

    def files_of(self, name: str) -> set:
        """The files that are the test's: the paths on its command line, and the sources of each
        program its command line starts."""
        files = set()
        for word in self.tests[name]:
            path = pathlib.Path(word)
            if path.is_absolute() and path.exists():
                files.add(str(path.resolve()))
            program = re.sub(r"\.exe$", "", path.name)
            files |= self.sources.get(program, set())
        return files


class Builds:
    """The presets, configured when first needed."""

    def __init__(self, scratch: pathlib.Path):
        self.scratch = scratch
        self.configured: list[Build] = []
        self.presets = presets()

    def build(self, preset: str) -> Build:
        for build in self.configured:
            if build.preset == preset:
                return build
        build = Build(preset, self.scratch / preset)
        self.configured.append(build)
        return build

    def registering(self, name: str) -> Build | None:
        """The first build, in PRESET_ORDER, that registers the test name."""
        for preset in PRESET_ORDER:
            build = self.build(preset)
            if name in build.tests:
                return build
        return None


def presets() -> dict:
    """The names of CMakePresets.json's configure, build and test presets."""
    data = json.loads((ROOT / "CMakePresets.json").read_text())
    return {kind: {p["name"] for p in data.get(kind, [])}
            for kind in ("configurePresets", "buildPresets", "testPresets")}


def claims_table(text: str) -> list:
    """(claim, test, case, file) for each row of the table: the claim of the row above where the
    cell is empty."""
    start = text.index("\n" + CLAIMS_HEADING + "\n")
    end = text.find("\n## ", start + 1)
    rows, claim = [], ""
    for line in text[start:end if end != -1 else None].splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 4 or cells[0] == "claim" or set(cells[0]) <= {"-"} and cells[0]:
            continue
        claim = cells[0] or claim
        named = re.fullmatch(r"`([^`]+)`(?:: `([^`]+)`)?", cells[2])
        file = re.fullmatch(r"`([^`]+)`", cells[3])
        rows.append((claim, named[1] if named else cells[2], named[2] if named else None,
                     file[1] if file else cells[3]))
    return rows


def defines_case(path: pathlib.Path, case: str) -> bool:
    """Whether the file defines the case: a test_... method of a class of a Python file, or a
    GoogleTest TEST, TEST_F or TEST_P of the suite and name of Suite.Case."""
    text = path.read_text(encoding="utf-8")
    if path.suffix == ".py":
        return any(isinstance(node, ast.ClassDef) and any(
            isinstance(item, ast.FunctionDef) and item.name == case for item in node.body)
            for node in ast.walk(ast.parse(text)))
    suite, _, name = case.partition(".")
    return re.search(r"\bTEST(_F|_P)?\(\s*" + re.escape(suite) + r"\s*,\s*" + re.escape(name)
                     + r"\s*\)", text) is not None


def row_faults(builds: Builds, test: str, case: str | None, file: str) -> list:
    """What is wrong with one row: nothing, for a row that holds."""
    build = builds.registering(test)
    if build is None:
        return [f"{test}: no build registers a test of that name"]
    path = ROOT / file
    if not path.is_file():
        return [f"{test}: its file {file} is not in the tree"]
    faults = []
    if str(path.resolve()) not in build.files_of(test):
        faults.append(f"{test}: {file} is not its file (the {build.preset} build runs "
                      f"{' '.join(build.tests[test])})")
    if case is not None and not defines_case(path, case):
        faults.append(f"{test}: {file} defines no case {case}")
    return faults


def command_lines(text: str) -> list:
    """The commands of the page's fenced shell blocks, one list of words each: a line's commands
    joined by && or ; apart, and a bash -c's own commands taken out of it."""
    commands, fence = [], None
    for line in text.splitlines():
        if line.startswith("```"):
            # An opening fence names its language; the closing one is bare.
            fence = line[3:].strip() if fence is None else None
            continue
        if fence not in ("sh", "bash"):
            continue
        try:
            words = shlex.split(line, comments=True)
        except ValueError:
            continue
        commands += split_commands(words)
    return commands


def split_commands(words: list) -> list:
    commands, current = [], []
    for word in words + ["&&"]:
        if word in ("&&", ";", "||"):
            if current:
                if current[:2] == ["bash", "-c"] and len(current) == 3:
                    commands += split_commands(shlex.split(current[2]))
                else:
                    commands.append(current)
            current = []
        elif not (not current and re.fullmatch(r"[A-Z_][A-Z0-9_]*=.*", word)):
            current.append(word)
    return commands


def option(words: list, *names: str) -> str | None:
    for at, word in enumerate(words):
        if word in names and at + 1 < len(words):
            return words[at + 1]
    return None


def command_faults(builds: Builds, words: list) -> list:
    """What is wrong with one command: nothing, for one that would run."""
    faults = []
    program = words[0]
    if program in ("bash", "sh") and len(words) > 1:
        program, words = words[1], words[1:]
    if program.startswith("scripts/") and not (ROOT / program).is_file():
        return [f"{' '.join(words)}: no {program} in the tree"]
    preset = option(words, "--preset")
    if preset is not None and program in ("cmake", "ctest"):
        kind = ("testPresets" if program == "ctest" else
                "buildPresets" if "--build" in words else "configurePresets")
        if preset not in builds.presets[kind]:
            return [f"{' '.join(words)}: no {kind[:-7]} preset {preset}"]
        build = builds.build(preset)
        if program == "cmake" and "--target" in words:
            at = words.index("--target") + 1
            for target in words[at:]:
                if target.startswith("-"):
                    break
                if target not in build.targets:
                    faults.append(f"{' '.join(words)}: the {preset} build has no target {target}")
        selected = option(words, "-R")
        chosen = [name for name in build.tests if re.search(selected, name)] \
            if program == "ctest" and selected is not None else None
        if chosen == []:
            faults.append(f"{' '.join(words)}: selects no test of the {preset} build")
        elif chosen and selected in build.tests and len(chosen) > 1:
            # -R is a regular expression: a test's bare name also runs every test it begins.
            faults.append(f"{' '.join(words)}: selects {', '.join(sorted(chosen))}; anchor it: "
                          f"-R '^{selected}$'")
    if program == "scripts/stress.sh":
        layer = option(words, "--layer") or "32"
        build = builds.build("windows64" if layer == "twin" else "windows")
        names, skip = [], False
        for word in words[1:]:
            if skip:
                skip = False
            elif word in ("-n", "--runs", "--layer", "--case", "--logs"):
                skip = True
            elif not word.startswith("-"):
                names.append(word)
        faults += [f"{' '.join(words)}: the {build.preset} build has no test {name}"
                   for name in names if name not in build.tests]
        case = option(words, "--case")
        if case is not None and not any(f'"{case}"' in path.read_text(encoding="utf-8")
                                        for path in (ROOT / "tests" / "e2e").glob("*.py")):
            faults.append(f"{' '.join(words)}: no end-to-end table has a case {case!r}")
    return faults


RECIPE_PAGE = "docs/deploying.md"
RECIPE_TEST = "tests/deploy/test_recipe.py"


def recipe_blocks(text: str) -> list:
    """The names of a page's "<!-- recipe: NAME -->" blocks."""
    return re.findall(r"<!-- recipe: ([^>]+?) -->", text)


def unread_recipe_blocks(page: str, test: str) -> list:
    """The page's recipe blocks that the test's source never names (as a string)."""
    named = set(re.findall(r'"([^"\n]+)"', test))
    return [name for name in recipe_blocks(page) if name not in named]


class DocsClaims(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="docs-claims-")
        cls.builds = Builds(pathlib.Path(cls.scratch.name))
        cls.table = claims_table((ROOT / CLAIMS_PAGE).read_text(encoding="utf-8"))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_every_claim_names_a_test_that_exists_in_its_file(self):
        self.assertGreater(len(self.table), 20, "the table was not read")
        faults = [f"{claim}: {fault}" for claim, test, case, file in self.table
                  for fault in row_faults(self.builds, test, case, file)]
        self.assertEqual([], faults, f"rows of {CLAIMS_PAGE}'s table that name no such test")

    def test_every_command_the_maintainers_pages_name_would_run(self):
        faults = []
        for page in COMMAND_PAGES:
            commands = command_lines((ROOT / page).read_text(encoding="utf-8"))
            self.assertTrue(any(words[0] == "ctest" for words in commands), page)
            faults += [f"{page}: {fault}" for words in commands
                       for fault in command_faults(self.builds, words)]
        self.assertEqual([], faults)

    def test_every_recipe_block_is_read_by_the_recipe_test(self):
        page = (ROOT / RECIPE_PAGE).read_text(encoding="utf-8")
        self.assertGreaterEqual(len(recipe_blocks(page)), 7, "the page's blocks were not found")
        self.assertEqual(unread_recipe_blocks(page, (ROOT / RECIPE_TEST).read_text(
            encoding="utf-8")), [], f"blocks of {RECIPE_PAGE} that {RECIPE_TEST} never reads")
        # A block the test does not name is found.
        self.assertEqual(unread_recipe_blocks("<!-- recipe: a -->\n<!-- recipe: b c -->\n",
                                              'recipe_block(text, "a")'), ["b c"])

    def test_the_checks_fail_on_made_up_names(self):
        real = ("tests/host/check_test.cpp", "tests/e2e/test_check.py")
        cases = [
            # test, case, file, the fault named
            ("check_tests_gone", None, real[0], "no build registers a test of that name"),
            ("check_tests", "CheckTest.NoSuchCase", real[0], "defines no case CheckTest.NoSuchCase"),
            ("check_tests", "CheckTest.CommandLineTakesItsSwitchesOnly",
             "tests/host/removal_test.cpp", "is not its file"),
            ("e2e_check", "test_no_such_thing", real[1], "defines no case test_no_such_thing"),
            ("e2e_check", "test_file_in_use_stays_until_the_program_holding_it_ends",
             "tests/e2e/test_e2e.py", "is not its file"),
            ("e2e_check", None, "tests/e2e/gone.py", "is not in the tree"),
        ]
        for test, case, file, fault in cases:
            with self.subTest(test=test, case=case, file=file):
                faults = row_faults(self.builds, test, case, file)
                self.assertTrue(any(fault in f for f in faults), faults)
        # And the rows that hold: a case in each kind of file, and a test without a case.
        self.assertEqual(row_faults(self.builds, "check_tests",
                                    "CheckTest.CommandLineTakesItsSwitchesOnly", real[0]), [])
        self.assertEqual(row_faults(self.builds, "e2e_check", "test_detection_writes_nothing_"
                                    "when_none_is_left", real[1]), [])
        self.assertEqual(row_faults(self.builds, "support_watchdog_names_a_hung_test", None,
                                    "tests/win/support_watchdog_test.cpp"), [])
        commands = command_lines("```sh\nctest --preset host -R no_such_test\n"
                                 "scripts/gone.sh\n"
                                 "cmake --build --preset windows --target no_such_target\n"
                                 "bash -c 'source scripts/wine-prefix.sh win64 && ctest --preset "
                                 "win128'\nscripts/stress.sh --case \"no such case\" e2e_none\n"
                                 "ctest --preset windows64 -R e2e_check\n```\n")
        faults = [fault for words in commands for fault in command_faults(self.builds, words)]
        self.assertEqual(len(faults), 7, faults)
        for fault in ("selects no test of the host build", "no scripts/gone.sh",
                      "has no target no_such_target", "no test preset win128",
                      "has no test e2e_none", "no end-to-end table has a case 'no such case'",
                      "anchor it: -R '^e2e_check$'"):
            self.assertTrue(any(fault in f for f in faults), (fault, faults))


if __name__ == "__main__":
    unittest.main(verbosity=2)
