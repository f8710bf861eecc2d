"""End to end: the check program in the person's language, under Wine with Chinese and Western
locales, on installations whose folders hold an accented letter or a double-byte character whose
second byte is 0x5C, the byte of a backslash.

For each code page (936 of the PRC, 950 of Taiwan and Hong Kong, 1252 of Western Europe with the
OEM code page 850) the check runs with two or three user interface languages, and:
- the console shows, read back from it, the report in the language of the user interface, with
  every path in its right characters, and the line that asks for a key;
- the report written to a file is in that code page's bytes: the same words as on the console
  where the code page can write them, English where it cannot (a Chinese user interface with code
  page 1252), and the paths as the code page writes them;
- what programs read ("/detect"'s paths, "/removed"'s line, the exit codes) is the same bytes
  for every language, and each path the bytes FindFirstFileA gives for it in that code page.

And one start in a shell's console that cmd.exe and the shell share with the check, with the user
interface language of Macao: the check ends by itself, and shows its answer, longer than one
console write takes, whole and in Traditional Chinese.

Wine takes the code pages from the Linux locale of LC_CTYPE and the user interface language from
that of LC_MESSAGES (uninstaller_tools.wine_locale); a probe started the same way tells what each
locale gave, so that a locale Wine did not take is not read as a fault of the check.

Usage: WINEPREFIX=... python3 test_check_language.py PATH_TO_CHECK PATH_TO_CONSOLE_HOST
    LOCALE_FOLDER
LOCALE_FOLDER keeps the Linux locales compiled for the runs (made where missing).
"""

import subprocess

from uninstaller_tools import console_run, e2e, process_tree, wine_locale
from uninstaller_tools import wine_fixture as fx

ROOT = r"C:\e2e_lang"
# Each code page: Python's codec for it, and two folders whose names it can write, each with a
# character outside ASCII (double-byte ones whose second byte is 0x5C where the code page has them).
CODE_PAGES = {
    936: ("cp936", ROOT + r"\Suite été", ROOT + r"\设计 嘰"),
    950: ("cp950", ROOT + r"\許功蓋", ROOT + r"\軟體 功"),
    1252: ("cp1252", ROOT + r"\Suite été", ROOT + r"\Grafik Straße"),
}
# (name, LC_CTYPE, LC_MESSAGES, what Wine gives: (UI language, ANSI and OEM code page),
#  the language of the console's texts, and of the texts written to a file)
LOCALES = [
    ("zh-CN on 936", "zh_CN.UTF-8", "zh_CN.UTF-8", ("0x0804", "936", "936"), "zh-Hans", "zh-Hans"),
    ("en-US on 936", "zh_CN.UTF-8", "en_US.UTF-8", ("0x0409", "936", "936"), "en", "en"),
    ("zh-TW on 950", "zh_TW.UTF-8", "zh_TW.UTF-8", ("0x0404", "950", "950"), "zh-Hant", "zh-Hant"),
    ("en-US on 950", "zh_TW.UTF-8", "en_US.UTF-8", ("0x0409", "950", "950"), "en", "en"),
    ("zh-HK on 950", "zh_HK.UTF-8", "zh_HK.UTF-8", ("0x0c04", "950", "950"), "zh-Hant", "zh-Hant"),
    ("de-DE on 1252", "de_DE.UTF-8", "de_DE.UTF-8", ("0x0407", "1252", "850"), "en", "en"),
    # Code page 1252 cannot write Chinese: the console has it, a file has English.
    ("zh-CN on 1252", "de_DE.UTF-8", "zh_CN.UTF-8", ("0x0804", "1252", "850"), "zh-Hans", "en"),
]
# What a person reads: the words after a version's name, the finding of a version that is not
# installed, and the line that asks for a key.
WORDS = {
    "en": (": ", "not installed", "Press any key to close this window."),
    "zh-Hans": ("：", "未安装", "按任意键关闭此窗口。"),
    "zh-Hant": ("：", "未安裝", "按任意鍵關閉此視窗。"),
}
NAMES = {"9.0": "CorelDRAW 9 (9.0)", "12.0": "CorelDRAW 12 (12.0)", "13.0": "CorelDRAW X3 (13.0)",
         "14.0": "CorelDRAW X4 (14.0)", "15.0": "CorelDRAW X5 (15.0)"}
REMOVED_LINE = b"plug-in removed\r\n"


def install(code_page: int) -> dict[str, str]:
    """9.0 and 13.0 with their plug-in files left, one in each folder of the code page; 14.0 in a
    folder below the first, without one. Answers the plug-in file of each installed version."""
    codec, first, second = CODE_PAGES[code_page]
    # The folders hold what they are here for: characters outside ASCII that the code page writes,
    # and where it has double-byte ones, one whose second byte is a backslash's.
    for folder in (first, second):
        assert folder.encode(codec).decode(codec) == folder and not folder.isascii(), folder
    assert code_page == 1252 or second.encode(codec).count(b"\\") > second.count("\\"), second
    files = {"9.0": fx.install("9.0", first), "13.0": fx.install("13.0", second),
             "14.0": fx.install("14.0", first + r"\X4")}
    fx.plant(files["9.0"])
    fx.plant(files["13.0"])
    return files


class CheckLanguage(e2e.ExeTest):
    folders = (ROOT,)

    def locale(self, ctype: str, messages: str) -> dict[str, str]:
        return wine_locale.environment(ctype, messages, self.args["locales"])

    def double_click(self, env: dict[str, str]) -> console_run.ConsoleRun:
        try:
            ran = console_run.run(self.args["host"], "own", f'"{fx.z_path(self.exe)}"',
                                  keys=("down",), env=env, limit=e2e.time_budget())
        except subprocess.TimeoutExpired as expired:
            self.fail(f"the console host did not end: {process_tree.stopped(expired)}")
        self.assertTrue(ran.waited_for_input and ran.looked == "yes", ran.describe())
        self.assertEqual(ran.code, 1, ran.describe())
        return ran

    def assert_report(self, lines: list[str], language: str, files: dict[str, str]) -> None:
        """A report's lines: each version by its name, in the language, with the quoted path of
        the file found (or looked for) in its right characters."""
        after_name, not_installed, _ = WORDS[language]
        self.assertEqual(len(lines), len(NAMES), lines)
        for line, (version, name) in zip(lines, NAMES.items()):
            self.assertTrue(line.startswith(name + after_name), (line, language))
            if version in files:
                self.assertIn(f'"{files[version]}"', line)
            else:
                self.assertEqual(line, name + after_name + not_installed)

    @e2e.table_of_cases
    def test_each_locale_shows_its_language_and_keeps_what_programs_read(self):
        # One case a code page (its number names it), both of its languages on one machine.
        for code_page, (codec, *_) in self.cases(CODE_PAGES.items(), lambda row: str(row[0])):
            languages = [row for row in LOCALES if int(row[3][1]) == code_page]
            fx.reset(ROOT)
            files = install(code_page)
            # The plug-in files' paths as the code page writes them.
            plugin_bytes = [files[v].encode(codec) for v in ("9.0", "13.0")]
            read = {}  # what programs read, for each language
            for name, ctype, messages, given, shown, written in languages:
                with self.subTest(name):
                    env = self.locale(ctype, messages)
                    facts = console_run.probe(self.args["host"], "own", folder=ROOT, env=env,
                                              limit=e2e.time_budget())
                    self.assertEqual((facts["ui-language"], facts["acp"], facts["oemcp"]), given,
                                     f"Wine did not take the locale LC_CTYPE={ctype} "
                                     f"LC_MESSAGES={messages}")
                    # They are the bytes FindFirstFileA gives for the files.
                    self.assertLessEqual(set(plugin_bytes), set(facts["found"].split(b"\n")),
                                         facts["found"])

                    # On the console: the language's texts, the paths in their right characters.
                    console = self.double_click(env)
                    self.assertEqual(console.console_cp, int(given[2]))
                    screen = [line for line in console.screen.split("\r\n") if line.strip()]
                    self.assertEqual(screen[-1], WORDS[shown][2], console.describe())
                    self.assert_report(screen[:-1], shown, files)

                    # To a file: the code page's bytes, the paths as they are.
                    report = self.run_check(check=self.exe, env=env)
                    self.assertEqual((report.code, report.err), (1, b""))
                    for path in plugin_bytes:
                        self.assertIn(b'"' + path + b'"', report.out)
                    text = report.out.decode(codec)
                    self.assertTrue(text.endswith("\r\n"), text)
                    written_lines = text.split("\r\n")[:-1]
                    self.assert_report(written_lines, written, files)
                    if written == shown:
                        self.assertEqual(written_lines, screen[:-1])

                    detect = self.run_check("/detect", check=self.exe, env=env)
                    read[name] = [(detect.code, detect.out, detect.err)]
            for plugin in ("9.0", "13.0"):
                fx.host_path(files[plugin]).unlink()
            for name, ctype, messages, *_ in languages:
                with self.subTest(name, switch="/removed"):
                    removed = self.run_check("/removed", check=self.exe,
                                             env=self.locale(ctype, messages))
                    read.setdefault(name, []).append((removed.code, removed.out, removed.err))
            # What programs read: the same bytes whatever the language.
            expected = [(0, b"".join(path + b"\r\n" for path in plugin_bytes), b""),
                        (0, REMOVED_LINE, b"")]
            self.assertEqual(read, {row[0]: expected for row in languages})

    def test_a_long_answer_in_macaos_language_reaches_a_console_three_processes_share(self):
        # One start shows three things: the check in a shell's console with cmd.exe and the shell
        # beside it ends by itself; Macao's user interface language gets Traditional Chinese; and
        # an answer longer than a console write takes (ConsoleWriteUnits) is shown whole.
        fx.reset(ROOT)
        # Each version's value relative and long: its line quotes the path, about 900 characters.
        for number, version in enumerate(NAMES):
            fx.set_value(version, "REG_SZ", f"Corel{number}" + "x" * 900 + r"\Config")
        env = self.locale("zh_TW.UTF-8", "zh_MO.UTF-8")
        facts = console_run.probe(self.args["host"], "shared", through_cmd=True, env=env,
                                  limit=e2e.time_budget())
        self.assertEqual((facts["processes"], facts["ui-language"], facts["acp"]),
                         ("3", "0x1404", "950"), facts)

        report = self.run_check(check=self.exe, env=env)
        self.assertEqual((report.code, report.err), (2, b""))
        written = report.out.decode("cp950").split("\r\n")[:-1]
        self.assertEqual(len(written), len(NAMES), written)
        for line, name in zip(written, NAMES.values()):
            self.assertTrue(line.startswith(name + "：無法檢查："), line)
        self.assertGreater(sum(len(line) + 2 for line in written), 4096)

        try:
            ran = console_run.run(self.args["host"], "shared", f'cmd /c "{fx.z_path(self.exe)}"',
                                  env=env, limit=e2e.time_budget(), buffer=(1500, 40))
        except subprocess.TimeoutExpired as expired:
            self.fail(f"the console host did not end: {process_tree.stopped(expired)}")
        self.assertFalse(ran.waited_for_input, ran.describe())
        self.assertEqual(ran.code, 2, ran.describe())
        shown = [line for line in (ran.screen_end or "").split("\r\n") if line.strip()]
        self.assertEqual(shown, written, ran.describe())


if __name__ == "__main__":
    e2e.main("host", "locales")
