"""End to end: the built uninstaller under Wine against simulated installations.

Each case sets the "ConfigDir" values through the real registry, plants plug-in files and
neighbours in drive_c, runs the exe and compares what is left with what must be left.

The check program built with the exe is its oracle in every case (uninstaller_tools.e2e).

Usage: WINEPREFIX=... python3 test_e2e.py PATH_TO_EXE PATH_TO_CHECK
"""

import os
from unittest import mock

from uninstaller_tools import e2e
from uninstaller_tools import wine_fixture as fx

ROOT = r"C:\e2e"


class EndToEnd(e2e.ExeTest):
    folders = (ROOT,)

    def assert_left(self, expected: list[str]) -> None:
        self.assertEqual(fx.files_under(ROOT), sorted(expected))

    def test_removes_exactly_the_plugin_files_of_installed_versions(self):
        neighbours = []
        # 9.0: plain plug-in file, with look-alikes beside it and in the Config folder.
        target9 = fx.install("9.0", ROOT + r"\Corel9")
        neighbours += [ROOT + r"\Corel9\Programs\crlweb9.dll",
                       ROOT + r"\Corel9\Programs\crlweb91.dll.bak",
                       ROOT + r"\Corel9\Config\crlweb91.dll"]
        # 12.0: read-only plug-in file: the deletion fails and the file stays.
        target12 = fx.install("12.0", ROOT + r"\Corel12")
        fx.plant(target12, attributes="R")
        neighbours += [target12, ROOT + r"\Corel12\Programs\other.dll"]
        # 13.0: plain plug-in file with a neighbour.
        target13 = fx.install("13.0", ROOT + r"\Corel13")
        neighbours += [ROOT + r"\Corel13\Draw\Plugins\Other.cpg"]
        # 14.0: not installed; a file where its plug-in would be stays.
        neighbours += [ROOT + r"\Corel14\Draw\Plugins\CorelDRAWZentrova.cpg"]
        # 15.0: hidden plug-in file: skipped.
        target15 = fx.install("15.0", ROOT + r"\Corel15")
        fx.plant(target15, attributes="H")
        neighbours += [target15]

        for path in (target9, target13, *neighbours):
            if not fx.host_path(path).exists():
                fx.plant(path)

        self.run_exe()
        self.assert_left(neighbours)

    def test_all_five_installed_and_plain(self):
        targets = [fx.install(v, ROOT + "\\Corel" + v.replace(".0", "")) for v in fx.VERSIONS]
        for path in targets:
            fx.plant(path)
        keep = ROOT + r"\Corel15\Draw\Plugins\Keep.cpg"
        fx.plant(keep)
        self.run_exe()
        self.assert_left([keep])

    def test_nothing_installed_deletes_nothing(self):
        planted = [ROOT + "\\Corel" + v.replace(".0", "") + "\\" + fx.PLUGIN_FILES[v]
                   for v in fx.VERSIONS]
        for path in planted:
            fx.plant(path)
        self.run_exe()
        self.assert_left(planted)

    def test_versions_sharing_one_folder(self):
        # 13.0 and 14.0 point at the same installation: deleted once, the second finds nothing.
        target = fx.install("13.0", ROOT + r"\Shared")
        fx.install("14.0", ROOT + r"\Shared")
        fx.plant(target)
        self.run_exe()
        self.assert_left([])

    def test_a_second_run_exits_0_and_changes_nothing(self):
        # What a fleet sees when the deployment runs the exe again on a machine already done.
        targets = [fx.install(v, ROOT + "\\Corel" + v.replace(".0", "")) for v in fx.VERSIONS]
        for path in targets:
            fx.plant(path)
        keep = [ROOT + r"\Corel9\Programs\CorelDRW.exe", ROOT + r"\Corel15\Config\settings.ini"]
        for path in keep:
            fx.plant(path, content="host application")
        self.run_exe()
        self.assert_left(keep)

        def state():
            files = {p: (fx.host_path(p).stat().st_mtime_ns, fx.host_path(p).read_bytes())
                     for p in fx.files_under(ROOT)}
            return files, fx.checked_wine("reg", "query", fx.COREL_ROOT, "/s", *fx.VIEW_FLAGS)

        before = state()
        self.run_exe()
        self.assertEqual(state(), before)

    def test_wines_remarks_stay_out_of_a_programs_compared_output(self):
        # The registry listing the second run compares, with Wine made to remark on purpose (a
        # line for each library it loads): the remarks go to standard error, apart from it.
        fx.install("9.0", ROOT + r"\Corel9")
        query = ("reg", "query", fx.COREL_ROOT, "/s", *fx.VIEW_FLAGS)
        quiet = fx.checked_wine(*query)
        self.assertIn("ConfigDir", quiet)
        with mock.patch.dict(os.environ, WINEDEBUG="+loaddll"):
            _, _, remarks = fx.run_wine(*query)
            self.assertIn("loaddll", remarks)
            self.assertEqual(fx.checked_wine(*query), quiet)

    def test_exactly_six_bytes_are_dropped(self):
        # "...\Config\" loses "onfig\": the plug-in path is glued to what is left, unchanged.
        fx.set_value("9.0", "REG_SZ", ROOT + "\\Corel\\Config\\")
        glued = ROOT + r"\Corel\CPrograms\crlweb91.dll"
        proper = ROOT + r"\Corel\Programs\crlweb91.dll"
        fx.plant(glued)
        fx.plant(proper)
        self.run_exe()
        self.assert_left([proper])


if __name__ == "__main__":
    e2e.main("check")
