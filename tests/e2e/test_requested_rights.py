"""End to end: the rights each program asks for in its manifest, and the token Wine starts it with.

tests/e2e/token_probe.exe reads the requested level from the built file with Wine's own manifest
reader, starts the program suspended with itself as its debugger, reads the token of the new
process as created and again at the first breakpoint, which the loader raises once it has set the
process up and before it calls the program's entry point, and ends the process there with 99. So
no program under test runs any code of its own here: the uninstaller's plug-in file planted for
this test must still be there after it. The probe itself, which has no manifest, is the third
program: what a program without one gets.

What Wine does with the requested level, from its source (Debian's wine 8.0~repack-4, bookworm,
and 10.0~repack-6, trixie):
- Both read it the same way (dlls/ntdll/actctx.c, parse_requested_execution_level_elem): here
  ACTCTX_RUN_LEVEL_REQUIRE_ADMIN (3) for the uninstaller, ACTCTX_RUN_LEVEL_AS_INVOKER (1) for
  the check, uiAccess false.
- Wine 8 does nothing with it. The first process of a prefix gets a full administrator token
  (server/process.c, create_process: token_create_admin(..., TokenElevationTypeFull)) and every
  other process a copy of its parent's, so every token here is that elevated one, whatever the
  manifest says.
- Wine 10 gives the first process a limited token (TokenElevationTypeLimited, not elevated), which
  every process it starts copies when it is created. Then, in the new process, before the entry
  point, the loader swaps that token for its linked full one where the manifest asks for
  requireAdministrator or highestAvailable (dlls/ntdll/loader.c: needs_elevation and
  elevate_token, called from LdrInitializeThunk after actctx_init). So the uninstaller is created
  limited and is elevated before its entry point; the check and the probe stay limited.
Neither asks anyone anything or makes CreateProcess fail with ERROR_ELEVATION_REQUIRED, as
Windows does for a caller without the rights: in Wine, elevation needs no one's consent.

Wine starts a program whatever its manifest: where the manifest cannot be read, its loader runs
the program without one (actctx_init ignores the failure). A manifest that Windows would refuse
thus shows here not as a program that does not start, but as a manifest line without the level
(and, under Wine 10, as an uninstaller that is not elevated): this test fails either way.

Usage: WINEPREFIX=... python3 test_requested_rights.py EXE CHECK PROBE
"""

import os
import re
import subprocess

from uninstaller_tools import e2e
from uninstaller_tools import wine_fixture as fx

ROOT = r"C:\e2e\Rights"

# TOKEN_ELEVATION_TYPE and TokenIsElevated, as the probe writes them.
FULL, LIMITED = (2, 1), (3, 0)
# ACTCTX_REQUESTED_RUN_LEVEL and uiAccess, or None for no manifest.
REQUESTED = {"uninstaller": (3, 0), "check": (1, 0), "probe": None}
# By Wine's major version, as its source has it: the probe's own token, and each program's
# token (as created, before its entry point).
TOKENS = {
    8: {"probe": FULL,
        "programs": {"uninstaller": (FULL, FULL), "check": (FULL, FULL), "probe": (FULL, FULL)}},
    10: {"probe": LIMITED,
         "programs": {"uninstaller": (LIMITED, FULL), "check": (LIMITED, LIMITED),
                      "probe": (LIMITED, LIMITED)}},
}
ENDED_BY_THE_PROBE = 99
LINE = re.compile(r"(probe|created|before-entry): type=(\d+) elevated=(\d+)$|"
                  r"manifest: (?:level=(\d+) ui-access=(\d+)|none error=\d+)$|ended: code=(\d+)$")


def wine_version() -> tuple[int, str]:
    """The major version of the Wine that runs the tests, and its own words."""
    said = subprocess.run([fx.loader(), "--version"], capture_output=True, text=True,
                          timeout=60).stdout.strip()
    found = re.match(r"wine-(\d+)\.", said)
    if not found:
        raise AssertionError(f"'{fx.loader()} --version' said {said!r}, no Wine version")
    return int(found.group(1)), said


def probe(program: str) -> dict:
    """What the probe saw of one program: 'probe', 'created' and 'before-entry' as (type,
    elevated), 'manifest' as (level, uiAccess) or None, and 'ended' as the exit code."""
    probe_exe = e2e.ExeTest.args["probe"]
    ran = e2e.once_more_if(
        lambda ran: ran.code not in (0, 2),
        lambda: fx.run_program(probe_exe, fx.z_path(program), timeout=e2e.HANG_LIMIT),
        lambda ran: f"the probe ended with {ran.code} on {os.path.basename(program)}, "
                    "a code it never gives")
    text = ran.out.decode("utf-8", "replace")
    if ran.code != 0:
        raise AssertionError(f"the probe failed on {program}: {text!r} {ran.err[-2000:]!r}")
    seen = {}
    for line in text.splitlines():
        match = LINE.match(line)
        if not match:
            raise AssertionError(f"the probe wrote {line!r} on {program}")
        token, kind, elevated, level, ui_access, ended = match.groups()
        if token:
            seen[token] = (int(kind), int(elevated))
        elif ended:
            seen["ended"] = int(ended)
        else:
            seen["manifest"] = (int(level), int(ui_access)) if level else None
    return seen


class RequestedRights(e2e.ExeTest):
    @classmethod
    def setUpClass(cls):
        cls.major, cls.version = wine_version()
        fx.reset(ROOT)
        cls.plugin_file = fx.install("13.0", ROOT)
        fx.plant(cls.plugin_file)
        programs = {"uninstaller": cls.exe, "check": cls.args["check"],
                    "probe": cls.args["probe"]}
        cls.seen = {name: probe(path) for name, path in programs.items()}

    @classmethod
    def tearDownClass(cls):
        fx.reset(ROOT)
        super().tearDownClass()

    def test_no_program_runs_its_own_code_and_the_plugin_file_stays(self):
        for name, seen in self.seen.items():
            with self.subTest(name):
                self.assertIn("before-entry", seen)
                self.assertEqual(seen["ended"], ENDED_BY_THE_PROBE)
        self.assertEqual(fx.files_under(ROOT), [self.plugin_file])

    def test_wine_reads_each_manifest_as_asking_for_its_level_alone(self):
        self.assertEqual({name: seen["manifest"] for name, seen in self.seen.items()},
                         REQUESTED)

    def test_each_process_has_the_token_this_wines_source_gives_it(self):
        print(f"\n  {self.version}", flush=True)
        if self.major not in TOKENS:
            self.fail(f"{self.version}: this test knows what Wine {sorted(TOKENS)} do with a "
                      "requested level, from their source; read this one's (dlls/ntdll/loader.c, "
                      "server/process.c) and add it")
        expected = TOKENS[self.major]
        self.assertEqual({name: seen["probe"] for name, seen in self.seen.items()},
                         dict.fromkeys(self.seen, expected["probe"]))
        self.assertEqual({name: (seen["created"], seen["before-entry"])
                          for name, seen in self.seen.items()}, expected["programs"],
                         f"under {self.version}: (as created, before the entry point), as "
                         "(TOKEN_ELEVATION_TYPE, TokenIsElevated)")


if __name__ == "__main__":
    e2e.main("check", "probe")
