"""End to end: the exe under Wine against hostile "ConfigDir" values.

Whatever the registry holds, the run must end by itself within seconds with exit code 0, and no
file may disappear unless the path derived from the value (the value less its last six bytes,
then the plug-in's relative path) names it. Each case sets version 9.0's value; version 13.0 is
installed normally in every case, so its plug-in file going away shows the run went on to the end.

The check program built with the exe is its oracle in every case (uninstaller_tools.e2e): it
names before the run every file the run then deletes, and after it exactly those that stayed; a
value the uninstaller would not search, it reports as one it could not look at, before and after,
and so a value whose derived path is relative, which the uninstaller searches from the folder it
runs in: there the run may delete only the file that path names from its folder. What the check
said of version 9.0 is held against each case too.

Usage: WINEPREFIX=... python3 test_hostile_registry.py PATH_TO_EXE PATH_TO_CHECK
"""

from uninstaller_tools import e2e
from uninstaller_tools import wine_fixture as fx

ROOT = r"C:\e2e"
WITNESS_FOLDER = ROOT + r"\Witness"
WITNESS_FILE = WITNESS_FOLDER + "\\" + fx.PLUGIN_FILES["13.0"]
# Files that no hostile value may take away: look-alikes of the plug-in files in many places.
SENTINELS = [
    ROOT + r"\Programs\crlweb91.dll",
    ROOT + r"\H\Programs\crlweb91.dll",
    ROOT + r"\H\Programs\other.dll",
    ROOT + r"\W\a\Programs\crlweb91.dll",
    ROOT + r"\W\Programs\crlweb91.dll",
    ROOT + r"\Exp\Programs\crlweb91.dll",
    ROOT + r"\M2\Programs\crlweb91.dll",
    r"C:\Programs\crlweb91.dll",
]


def hex_bytes(data: bytes) -> str:
    return data.hex().upper()


# What the check says of a version: it searched and found the file ("present"), or found none
# ("none left"), or the version is not installed; it could not look because the uninstaller would
# not search the value ("not searched": too short, too long), or because the derived path is
# relative and searched from wherever the uninstaller runs ("relative").
SEARCHED_PRESENT, SEARCHED_NONE, NOT_INSTALLED = "present", "none left", "not installed"
NOT_SEARCHED, RELATIVE = "not searched", "relative"

# name, reg.exe type, data as reg.exe takes it, the file the derived path names (or None), and
# what the check says of the version
CASES = [
    ("1024 bytes without a NUL", "REG_BINARY",
     hex_bytes((ROOT + "\\H\\").encode() + b"A" * (1024 - len(ROOT) - 3)), None, NOT_SEARCHED),
    ("longer than 1024 bytes", "REG_BINARY", hex_bytes(b"C:\\e2e\\H\\Config" + b"B" * 1500), None,
     NOT_SEARCHED),
    ("long text", "REG_SZ", ROOT + "\\H\\" + "x" * 1500 + "\\Config", None, NOT_SEARCHED),
    ("DWORD 5", "REG_DWORD", "5", None, NOT_SEARCHED),
    ("DWORD of four letters", "REG_DWORD", "0x41414141", None, NOT_SEARCHED),
    ("DWORD 0", "REG_DWORD", "0", None, NOT_INSTALLED),
    ("unexpanded environment text", "REG_EXPAND_SZ", r"%SystemDrive%\e2e\Exp\Config", None,
     RELATIVE),
    ("multi-string: only the first counts", "REG_MULTI_SZ",
     ROOT + r"\M1\Config\0" + ROOT + r"\M2\Config", ROOT + r"\M1\Programs\crlweb91.dll",
     SEARCHED_PRESENT),
    ("wildcard folder", "REG_SZ", ROOT + r"\W\*\Config", None, SEARCHED_NONE),
    ("wildcard glued to the name", "REG_SZ", ROOT + r"\W\*Config", None, SEARCHED_NONE),
    ("question mark folder", "REG_SZ", ROOT + r"\W\?\Config", None, SEARCHED_NONE),
    ("long-path prefix", "REG_SZ", "\\\\?\\" + ROOT + r"\Q\Config",
     ROOT + r"\Q\Programs\crlweb91.dll", SEARCHED_PRESENT),
    ("device namespace", "REG_SZ", "\\\\.\\" + ROOT + r"\Dev\Config",
     ROOT + r"\Dev\Programs\crlweb91.dll", SEARCHED_PRESENT),
    ("UNC share", "REG_SZ", r"\\nosuchserver\share\Config", None, SEARCHED_NONE),
    ("UNC to this machine", "REG_SZ", r"\\localhost\C$\e2e\H\Config", None, SEARCHED_NONE),
    # A reserved device name as a folder is an ordinary folder name inside a longer path.
    ("device name in the path", "REG_SZ", ROOT + r"\CON\Config",
     ROOT + r"\CON\Programs\crlweb91.dll", SEARCHED_PRESENT),
    ("device name alone", "REG_SZ", "NULConfig", None, RELATIVE),
    ("only backslashes", "REG_SZ", "\\" * 16, None, SEARCHED_NONE),
    # "\Programs\crlweb91.dll": the root of the drive the uninstaller runs on, whichever that is.
    ("seven backslashes", "REG_SZ", "\\" * 7, None, RELATIVE),
    ("bytes above 0x7F", "REG_BINARY",
     hex_bytes(b"C:\\e2e\\\xe9\xe8\xff\\Config\x00"), None, SEARCHED_NONE),
    ("one byte", "REG_SZ", "C", None, NOT_SEARCHED),
    ("five bytes", "REG_SZ", "C:\\e2", None, NOT_SEARCHED),
    ("control characters", "REG_BINARY", hex_bytes(b"C:\\e2e\\\x01\x02\x1f\\Config\x00"), None,
     SEARCHED_NONE),
]


def said_of_9(report: e2e.Report) -> str:
    """What the check's report says of version 9.0, in the terms of CASES."""
    if "9.0" in report.relative:
        return RELATIVE
    if "9.0" in report.could_not_look:
        return NOT_SEARCHED
    line = next(line for line in report.text.split("\r\n")
                if line.startswith(e2e.report_line("9.0", "")))
    return next(said for said in (SEARCHED_PRESENT, SEARCHED_NONE, NOT_INSTALLED)
                if line.startswith(e2e.report_line("9.0", said)))


class HostileRegistry(e2e.ExeTest):
    folders = (ROOT, r"C:\Programs")

    def check_case(self, kind: str, data: str, named: str | None, said: str, cwd=None) -> None:
        fx.set_value("9.0", kind, data)
        fx.set_value("13.0", "REG_SZ", WITNESS_FOLDER + r"\Config")
        planted = list(SENTINELS)
        if named is not None:
            planted.append(named)
        for path in planted + [WITNESS_FILE]:
            fx.plant(path)

        self.run_exe(cwd=cwd)
        self.assertEqual(said_of_9(self.oracle_before), said, self.oracle_before.text)
        left = fx.files_under(ROOT) + fx.files_under(r"C:\Programs")
        self.assertNotIn(WITNESS_FILE, left, "the run did not reach version 13.0")
        self.assertEqual(sorted(left), sorted(p for p in planted if p != named))

    @e2e.table_of_cases
    def test_cases(self):
        for name, kind, data, named, said in self.cases(CASES):
            with self.subTest(name):
                self.setUp()
                self.check_case(kind, data, named, said)

    def test_six_bytes_leave_a_path_relative_to_the_current_folder(self):
        # Nothing is left of the value, so the plug-in's relative path names a file in the
        # folder the program was started in: the uninstaller deletes it, and the check, which
        # cannot know that folder, says it could not look, quoting the path.
        cwd_folder = ROOT + r"\Cwd"
        fx.host_path(cwd_folder).mkdir(parents=True)
        self.check_case("REG_SZ", "Config", cwd_folder + r"\Programs\crlweb91.dll", RELATIVE,
                        cwd=fx.host_path(cwd_folder))
        self.assertEqual(self.oracle_before.relative,
                         {"9.0": (cwd_folder + r"\Programs\crlweb91.dll").casefold()})


if __name__ == "__main__":
    e2e.main("check")
