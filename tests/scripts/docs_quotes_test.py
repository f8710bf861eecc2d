"""The pages' quotes of the check's lines against the check's own texts (check/texts.cpp, read by
uninstaller_tools.check_texts), so that a text changed in the check fails here until every page
that quotes it follows.

What counts as a quote:
- each line of a fenced block that starts with a version's name ("CorelDRAW X4 (14.0)"), in every
  page: a whole line of the report, or of /detect's standard error;
- in a Chinese page, each line of a fenced block and each `code span` that holds Chinese, but for
  the commands, file names and keys of NOT_QUOTES: a whole line or a part of one (a finding, a note, a
  reason, a line of standard error, the line that asks for a key).
A page named *.zh-CN.md quotes the Simplified Chinese texts, *.zh-TW.md the Traditional ones; an
English page may quote any. A slot of a text (the path, the error number) may hold anything in a
quote ("…", "...", N, <版本>); every other character must be the check's.

    python3 docs_quotes_test.py
"""

import pathlib
import re
import unittest

from uninstaller_tools import check_texts

ROOT = pathlib.Path(__file__).resolve().parents[2]
# Code spans with Chinese in them that are not the check's words: the uninstaller's file name,
# the attrib command and a registry key, each with a placeholder in Chinese.
NOT_QUOTES = re.compile(r'CorelDRAWZentrova_卸载程序\.exe|attrib( -[RHS])+ "[^"]*"'
                        r"|HKEY_LOCAL_MACHINE\\[^`]*")
CHINESE = re.compile(r"[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]")
# The language a page quotes, by its name's ending; None: any.
LANGUAGES = {".zh-CN.md": ("zh-Hans",), ".zh-TW.md": ("zh-Hant",)}
# The parts of a line a quote may stand for, alone.
PARTS = ("NotInstalled", "NoneLeft", "Present", "NextFile", "LeftByDesign", "ReadOnly",
         "CouldNotLook",
         "KeyNotOpened", "KeyNotNamed", "ValueTooLong", "ValueNotRead", "ValueTooShort",
         "PathRelative", "PathTooLong", "FoundPathTooLong", "SearchFailed", "UnknownArgument",
         "TwoAnswers", "AnswerTooLong", "NotWritten", "PressAnyKey")
REASONS = PARTS[7:16]


def pages() -> list[pathlib.Path]:
    return sorted([*ROOT.glob("README*.md"), ROOT / "CHANGELOG.md", *ROOT.glob("docs/*.md")])


def text_pattern(text: str) -> str:
    """A text as a pattern: its words as they are, each slot anything on one line."""
    return "".join(".+?" if re.fullmatch(r"%[1-9]", part) else re.escape(part)
                   for part in re.split(r"(%[1-9])", text) if part)


class Grammar:
    """The lines and the parts of lines one language's texts make."""

    def __init__(self, texts: dict[str, str], versions: list[str]):
        t = {name: text_pattern(text) for name, text in texts.items()}
        quoted_file = r'"[^"\n]*"'
        file_left = f"{quoted_file}(?:{t['LeftByDesign']}|{t['ReadOnly']})?"
        reason = "(?:" + "|".join(t[name] for name in REASONS) + ")"
        finding = "(?:" + "|".join([
            t["NotInstalled"], t["NoneLeft"],
            f"{t['Present']}{file_left}(?:{t['NextFile']}{file_left})*",
            f"{t['CouldNotLook']}{reason}"]) + ")"
        version = "(?:" + "|".join(re.escape(v) for v in versions) + ")"
        self.line = re.compile(f"{version}{t['AfterVersion']}{finding}")
        parts = [t[name] for name in PARTS] + [
            finding, f"{t['CouldNotLook']}{t['AnswerTooLong']}",
            f"{t['Present']}{quoted_file}", f"{t['CouldNotLook']}(?:{reason}|…)"]
        self.part = re.compile("(?:" + "|".join(parts) + ")")

    def is_line(self, text: str) -> bool:
        return self.line.fullmatch(text) is not None

    def is_part(self, text: str) -> bool:
        return self.is_line(text) or self.part.fullmatch(text) is not None


def fenced_lines(text: str) -> list[str]:
    lines = []
    for block in re.findall(r"^ *```[^\n]*\n(.*?)^ *```", text, flags=re.M | re.S):
        lines += [line.strip() for line in block.splitlines() if line.strip()]
    return lines


def code_spans(text: str) -> list[str]:
    outside = re.sub(r"^ *```.*?^ *```", "", text, flags=re.M | re.S)
    return re.findall(r"`([^`\n]+)`", outside)


def quotes(name: str, text: str, versions: list[str]) -> list[tuple[str, str]]:
    """(kind, quote) for each quote of the page: "line" a whole line, "part" a line or a part."""
    found = []
    chinese_page = any(name.endswith(ending) for ending in LANGUAGES)
    for line in fenced_lines(text):
        if line.startswith(tuple(versions)):
            found.append(("line", line))
        elif chinese_page and CHINESE.search(line):
            found.append(("part", line))
    if chinese_page:
        found += [("part", span) for span in code_spans(text)
                  if CHINESE.search(span) and not NOT_QUOTES.fullmatch(span)]
    return found


def faults(name: str, text: str, grammars: dict[str, Grammar], versions: list[str]) -> list[str]:
    languages = next((tags for ending, tags in LANGUAGES.items() if name.endswith(ending)),
                     tuple(grammars))
    wrong = []
    for kind, quote in quotes(name, text, versions):
        held = [grammars[tag].is_line(quote) if kind == "line" else grammars[tag].is_part(quote)
                for tag in languages]
        if not any(held):
            wrong.append(f"{name}: {quote}")
    return wrong


class DocsQuotes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.versions = check_texts.versions()
        cls.tables = check_texts.tables()
        cls.grammars = {tag: Grammar(texts, cls.versions) for tag, texts in cls.tables.items()}
        cls.texts = {str(p.relative_to(ROOT)): p.read_text(encoding="utf-8") for p in pages()}

    def test_the_texts_are_read_whole(self):
        # Every table has every field, and the Chinese ones are Chinese: a reader that lost its
        # place would give empty or English texts here.
        self.assertEqual(len(self.versions), 5)
        for tag in ("zh-Hans", "zh-Hant"):
            texts = self.tables[tag]
            self.assertEqual(set(texts), set(self.tables["en"]))
            for field in PARTS:
                self.assertTrue(CHINESE.search(texts[field]) or texts[field].isascii(), field)
            self.assertTrue(CHINESE.search(texts["PressAnyKey"]), tag)
        self.assertEqual(self.tables["en"]["NotInstalled"], "not installed")
        self.assertEqual(self.tables["zh-Hans"]["NotInstalled"], "未安装")
        self.assertEqual(self.tables["zh-Hant"]["NotInstalled"], "未安裝")

    def test_the_chinese_pages_quote_lines_in_both_scripts(self):
        # The pages the test is for are there, and each quotes the check in its own script.
        for name, tag in (("README.zh-CN.md", "zh-Hans"), ("README.zh-TW.md", "zh-Hant"),
                          ("docs/troubleshooting.zh-CN.md", "zh-Hans"),
                          ("docs/troubleshooting.zh-TW.md", "zh-Hant")):
            with self.subTest(name):
                found = quotes(name, self.texts[name], self.versions)
                self.assertGreater(len([q for kind, q in found if kind == "line"]), 2)
                said = "\n".join(q for _, q in found)
                for field in ("NotInstalled", "CouldNotLook", "ReadOnly", "LeftByDesign"):
                    self.assertIn(self.tables[tag][field], said, field)

    def test_every_quote_is_the_checks_own_text(self):
        wrong = [fault for name, text in self.texts.items()
                 for fault in faults(name, text, self.grammars, self.versions)]
        self.assertEqual([], wrong, "a quote that is not what the check writes")

    def test_a_quote_that_differs_fails(self):
        # A Traditional line and a Traditional part in a Simplified page, one character left out
        # of a quoted text, a note on the wrong side of its file, the key line without its
        # full stop; and an English line with a word changed.
        hans, hant = self.tables["zh-Hans"], self.tables["zh-Hant"]
        page = ("```\nCorelDRAW 12 (12.0)：未安裝\n"
                "CorelDRAW 9 (9.0)：未发现残留的插件文件（已找 \"C:\\a\"）\n```\n"
                f"`{hant['CouldNotLook']}` `{hans['ReadOnly']}{hans['Present']}\"C:\\a\"`\n"
                "`按任意键关闭此窗口`\n")
        wrong = faults("README.zh-CN.md", page, self.grammars, self.versions)
        self.assertEqual(len(wrong), 5, wrong)
        english = "```\nCorelDRAW X4 (14.0): none left (looked at \"C:\\a\")\n```\n"
        self.assertEqual(len(faults("README.md", english, self.grammars, self.versions)), 1)
        # And the same texts, as the check writes them, hold.
        right = ("```\n" + check_texts.report_line(hans, "CorelDRAW 12 (12.0)", "Present",
                                                   "C:\\a", "C:\\b", notes=("ReadOnly", "")) +
                 "\n```\n" + f"`{hans['CouldNotLook']}` `{hans['PressAnyKey']}`\n")
        self.assertEqual(faults("README.zh-CN.md", right, self.grammars, self.versions), [])


if __name__ == "__main__":
    unittest.main()
