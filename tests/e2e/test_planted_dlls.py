"""End to end: DLLs planted beside the programs and in the folder they are started from, under the
names of the DLLs they load, do not run.

Both programs are copied to C:\\Users\\Public\\Downloads, where a browser saves them, and started
with C:\\planted_cwd as their working folder: the uninstaller through a removal (version 9.0 with
its plug-in file), the check with each of its switches and with none. A copy of marker.dll
(tests/e2e/marker_dll.cpp), which writes its own path to a file when it is loaded, is put in both
folders under each name: every DLL that program loads in these runs (Wine's load trace, +loaddll,
of the same runs without planted copies) and the names that public reports against installers
run elevated from Downloads give (REPORTED). Wine is told to prefer a DLL found on disk for each
(WINEDLLOVERRIDES name=n,b). Expected: no copy ran, and every run ended as it did without them
(exit code, and the files left or the check's output).

What Wine does not let a program hold, and the test leaves out, each name with the reason:
Wine resolves the imports of a program, and of its own builtin DLLs, before the program's entry
point, searching the program's folder first, and it does not read the load configuration's
DependentLoadFlags: import_dll in dlls/ntdll/loader.c loads each import with
load_dll(load_path, name, 0, ...), the process's search path and no flags (Wine 8 and 10). On
Windows 10 1607 and later DependentLoadFlags covers the program's own imports there, and those
(kernel32, user32, gdi32, advapi32, ole32, msvcrt) are known DLLs anyway. So a name Wine loads
before the program's first call of its own is left out. Which those are is read here, from one
run under the relay trace split at that first call (the DLL search guard's), not written down:
under Wine 8 among them imm32, which user32 loads, and version.

The guard's own effect is shown with a probe (tests/e2e/dll_probe.exe) that loads a DLL by name
after the guard, after each of its parts alone, or after nothing: a planted copy in its folder
runs without the guard and not with it; one in the working folder, under a name the system folder
lacks, runs without the guard and not after SetDefaultDllDirectories. The stand-in for systems without
SetDefaultDllDirectories leaves the program's own folder searched first, as Windows documents for
SetDllDirectory; the probe shows that too. That the stand-in takes the working folder out, as
Windows documents for SetDllDirectory(""), is not held here: Wine (8) still searched the working
folder after it.

Usage: WINEPREFIX=... python3 test_planted_dlls.py EXE CHECK MARKER_DLL PROBE
"""

import os
import pathlib
import re
import shutil

from uninstaller_tools import e2e
from uninstaller_tools import wine_fixture as fx
from relay import Relay, require_shipped_calls

APP = r"C:\Users\Public\Downloads"
WORK = r"C:\planted_cwd"
ROOT = r"C:\planted_install"
SETTINGS = r"C:\planted_relay"
LOG = r"C:\planted_markers.txt"

# Named in public reports of installers run elevated from Downloads (Windows 7 and 10), and in
# the measurement that opened this test (imm32, cryptbase, userenv).
REPORTED = ("uxtheme", "dwmapi", "version", "ntmarta", "msi", "textshaping", "imm32", "cryptbase",
            "userenv")
CHECK_SWITCHES = ((), ("/detect",), ("/returncode",), ("/removed",), ("/?",))
LOADED = re.compile(r'trace:loaddll:\w+ Loaded L"([^"]+)"')
# The guard's first call, as the relay trace shows it (kernel32's, or kernelbase's where a Wine
# forwards it there).
GUARD_FIRST_CALL = re.compile(r':Call (?:kernel32|kernelbase)\.GetModuleHandleA\([^)]*"kernel32\.dll"',
                              re.I)
# Wine cannot start a process without these; Windows loads them before any search.
CORE = {"ntdll", "kernel32", "kernelbase"}


def dll_names(trace: str) -> list[str]:
    """The base names, lower case and without ".dll", of the DLLs a load trace shows loaded."""
    names = []
    for path in LOADED.findall(trace):
        name = path.replace("\\\\", "\\").rsplit("\\", 1)[-1].lower()
        if name.endswith(".dll") and name[:-4] not in names:
            names.append(name[:-4])
    return names


def scenario() -> None:
    fx.reset(ROOT)
    fx.plant(fx.install("9.0", ROOT + r"\Corel9"))


class PlantedDlls(e2e.ExeTest):
    @classmethod
    def setUpClass(cls):
        fx.remove_tree(APP)
        fx.remove_tree(WORK)
        fx.host_path(APP).mkdir(parents=True)
        fx.host_path(WORK).mkdir(parents=True)
        cls.programs = {}
        for key, source in (("uninstaller", cls.exe), ("check", cls.args["check"]),
                            ("probe", cls.args["probe"])):
            copy = fx.host_path(APP) / os.path.basename(source)
            shutil.copyfile(source, copy)
            cls.programs[key] = str(copy)
        cls.marker = pathlib.Path(cls.args["marker"]).read_bytes()

    @classmethod
    def tearDownClass(cls):
        for folder in (APP, WORK, ROOT, SETTINGS):
            fx.remove_tree(folder)
        fx.host_path(LOG).unlink(missing_ok=True)
        fx.clear_registry()
        super().tearDownClass()

    def run_in_work(self, program: str, *args: str, env: dict[str, str]) -> fx.Ran:
        return fx.run_program(self.programs[program], *args, cwd=fx.host_path(WORK),
                              timeout=e2e.HANG_LIMIT, env=env)

    def runs(self, env: dict[str, str], programs=("uninstaller", "check")) -> tuple[dict, dict[str, str], dict]:
        """Each run's result, the Wine trace (standard error) of the runs of each program, and
        the planted copies that ran in each run."""
        results, traces, markers = {}, {"uninstaller": "", "check": ""}, {}
        if "uninstaller" in programs:
            scenario()
            ran = self.run_in_work("uninstaller", env=env)
            results["uninstaller"] = (ran.code, fx.files_under(ROOT))
            traces["uninstaller"] += ran.err.decode("utf-8", "replace")
            markers["uninstaller"] = self.markers_run()
        for switches in CHECK_SWITCHES if "check" in programs else ():
            scenario()
            ran = self.run_in_work("check", *switches, env=env)
            results[("check",) + switches] = (ran.code, ran.out)
            traces["check"] += ran.err.decode("utf-8", "replace")
            markers[("check",) + switches] = self.markers_run()
        fx.reset(ROOT)
        return results, traces, {run: ran for run, ran in markers.items() if ran}

    def before_entry(self, program: str) -> list[str]:
        """The DLLs Wine loads into the program before its first call of its own."""
        scenario()
        with Relay(os.path.basename(self.programs[program]), SETTINGS):
            ran = self.run_in_work(program, env={"WINEDEBUG": "+relay,+loaddll"})
        fx.reset(ROOT)
        trace = ran.err.decode("utf-8", "replace")
        # The program's first call is the guard's; the relay trace also shows the DLLs' entry
        # points called before it ("Call PE DLL"), which are not the program's.
        first_call = GUARD_FIRST_CALL.search(trace)
        self.assertIsNotNone(first_call, f"{program}: the guard's first call is not in the trace")
        return dll_names(trace[:first_call.start()])

    def plant(self, names, folders=(APP, WORK)) -> None:
        for folder in folders:
            for name in names:
                (fx.host_path(folder) / f"{name}.dll").write_bytes(self.marker)

    def unplant(self, names) -> None:
        for folder in (APP, WORK):
            for name in names:
                (fx.host_path(folder) / f"{name}.dll").unlink(missing_ok=True)
        fx.host_path(LOG).unlink(missing_ok=True)

    def markers_run(self) -> list[str]:
        """The planted copies that ran since the last time this was asked."""
        log = fx.host_path(LOG)
        if not log.exists():
            return []
        ran = log.read_bytes().decode("utf-16-le").split()
        log.unlink()
        return ran

    def test_no_planted_dll_runs_in_either_program(self):
        plain, traces, _ = self.runs({"WINEDEBUG": "+loaddll"})
        self.assertEqual(plain["uninstaller"][1], [], "the removal deleted the plug-in file")
        held, left_out = {}, {}
        for program in ("uninstaller", "check"):
            early = set(self.before_entry(program)) | CORE
            names = dict.fromkeys(dll_names(traces[program]) + list(REPORTED))
            held[program] = [name for name in names if name not in early]
            left_out[program] = [name for name in names if name in early]
        print(f"\n  planted and held: {held}\n  left out, loaded by Wine before the entry "
              f"point: {left_out}")
        # The names the reports give that Wine loads only on request must be among them.
        self.assertTrue(set(REPORTED) & set(held["uninstaller"]), "nothing reported is held")
        self.assertTrue(set(REPORTED) & set(held["check"]), "nothing reported is held")
        planted, ran = {}, {}
        for program in ("uninstaller", "check"):
            # Each program's own names only: a name another program's runs hold may be one
            # that this program's imports draw in before its entry point.
            self.plant(held[program])
            try:
                env = {"WINEDEBUG": "-all", "PLANTED_MARKER_LOG": LOG,
                       "WINEDLLOVERRIDES": ",".join(held[program]) + "=n,b"}
                results, _, markers = self.runs(env, programs=(program,))
            finally:
                self.unplant(held[program])
            planted.update(results)
            ran.update(markers)
        self.assertEqual(ran, {}, "planted DLLs ran")
        self.assertEqual(planted, plain, "a run ended otherwise with the planted DLLs")

    def test_the_guard_refuses_a_by_name_load_from_the_folders(self):
        # (how the probe starts, where the copy is, its name, whether it runs). dwmapi is in the
        # system folder; planted_only is not, so only a search of the working folder finds it.
        table = (
            ("guard", APP, "dwmapi", False),
            ("system", APP, "dwmapi", False),
            ("current", APP, "dwmapi", True),
            ("none", APP, "dwmapi", True),
            ("guard", WORK, "planted_only", False),
            ("system", WORK, "planted_only", False),
            ("none", WORK, "planted_only", True),
        )
        for how, folder, name, runs in self.cases(table, name=lambda row: f"{row[0]} {row[2]}"):
            with self.subTest(how=how, folder=folder, name=name):
                self.plant([name], folders=(folder,))
                try:
                    ran = self.run_in_work("probe", how, f"{name}.dll", env={
                        "WINEDEBUG": "-all", "PLANTED_MARKER_LOG": LOG,
                        "WINEDLLOVERRIDES": f"{name}=n,b"})
                    markers = self.markers_run()
                finally:
                    self.unplant([name])
                self.assertEqual(ran.code, 0, ran.err)
                got = ran.out.decode("utf-8", "replace").strip()
                planted_copy = f"{folder}\\{name}.dll".lower()
                if runs:
                    self.assertEqual([m.lower() for m in markers], [planted_copy], got)
                else:
                    self.assertEqual(markers, [], got)
                    self.assertNotEqual(got.lower(), planted_copy)


if __name__ == "__main__":
    require_shipped_calls()
    e2e.main("check", "marker", "probe")
