"""The check's own texts, read from its source (check/texts.cpp and check/texts.h), for the tests
that hold the pages and the pictures to what the check writes.

The tables are read as the compiler reads them: each field of a table is its adjacent string
literals joined, the fields in the order CheckTexts declares them. Anything else inside a table (a
comment, a macro, a literal of another kind) is refused rather than guessed at, so that a change
to the source's form fails here instead of yielding texts the check does not write.

    from uninstaller_tools import check_texts
    tables = check_texts.tables()          # {"en": {...}, "zh-Hans": {...}, "zh-Hant": {...}}
    check_texts.report_line(tables["zh-Hans"], "CorelDRAW 12 (12.0)", "NotInstalled")
"""

import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]
# Each table's name in texts.cpp, by the language tag the pages use for it.
TABLES = {"en": "EnglishTexts", "zh-Hans": "SimplifiedChineseTexts",
          "zh-Hant": "TraditionalChineseTexts"}

_ESCAPES = {"r": "\r", "n": "\n", "t": "\t", '"': '"', "\\": "\\", "'": "'"}


def _literal(body: str) -> str:
    def one(match: re.Match) -> str:
        if match.group(1) not in _ESCAPES:
            raise ValueError(f"an escape this reader does not know: \\{match.group(1)}")
        return _ESCAPES[match.group(1)]

    return re.sub(r"\\(.)", one, body)


def fields(header: str) -> list[str]:
    """The fields of CheckTexts, in the order the struct declares them."""
    struct = re.search(r"struct CheckTexts \{(.*?)\n\};", header, flags=re.S)
    if not struct:
        raise ValueError("texts.h declares no struct CheckTexts")
    names = re.findall(r"^\s*std::u16string_view (\w+);", struct.group(1), flags=re.M)
    declared = re.findall(r"^\s*[\w:<>]+ \w+;", struct.group(1), flags=re.M)
    if not names or len(names) != len(declared):
        raise ValueError("CheckTexts holds a field that is not a std::u16string_view")
    return names


def parse_table(source: str, name: str, names: list[str]) -> dict[str, str]:
    """The table `name` of texts.cpp, field by field."""
    start = re.search(r"constexpr CheckTexts " + name + r" = \{", source)
    if not start:
        raise ValueError(f"texts.cpp defines no table {name}")
    values, current, at = [], None, start.end()
    token = re.compile(r'\s*(?:u"((?:[^"\\\n]|\\.)*)"|(,)|(\}\s*;))')
    while True:
        match = token.match(source, at)
        if not match:
            raise ValueError(f"{name}: cannot read {source[at:at + 40]!r}")
        at = match.end()
        if match.group(1) is not None:
            current = (current or "") + _literal(match.group(1))
        elif current is None:
            # A comma with no literal before it, or the end right after a comma.
            if match.group(3) and values:
                break
            raise ValueError(f"{name}: a field without a text")
        else:
            values.append(current)
            current = None
            if match.group(3):
                break
    if len(values) != len(names):
        raise ValueError(f"{name} has {len(values)} texts, CheckTexts {len(names)} fields")
    return dict(zip(names, values))


def version_names(header: str) -> list[str]:
    block = re.search(r"VersionNames\[\] = \{(.*?)\};", header, flags=re.S)
    if not block:
        raise ValueError("texts.h names no versions")
    return re.findall(r'"([^"]+)"', block.group(1))


def tables(root: pathlib.Path = ROOT) -> dict[str, dict[str, str]]:
    """Every language's table, by its tag: {"en": {"NotInstalled": "not installed", ...}, ...}."""
    header = (root / "check" / "texts.h").read_text(encoding="utf-8")
    source = (root / "check" / "texts.cpp").read_text(encoding="utf-8")
    names = fields(header)
    return {tag: parse_table(source, table, names) for tag, table in TABLES.items()}


def versions(root: pathlib.Path = ROOT) -> list[str]:
    """The versions' names, in the report's order: "CorelDRAW 9 (9.0)", ..."""
    return version_names((root / "check" / "texts.h").read_text(encoding="utf-8"))


def fill(text: str, *values: str) -> str:
    """A text with its slots filled: %1 with the first value, %2 with the second."""
    return re.sub(r"%([1-9])", lambda m: values[int(m.group(1)) - 1], text)


def quoted(path: str) -> str:
    return f'"{path}"'


def report_line(texts: dict[str, str], version: str, finding: str, *paths: str,
                notes: tuple[str, ...] = ()) -> str:
    """One line of the report: finding "NotInstalled", "NoneLeft" (paths: the one looked for) or
    "Present" (paths: the files left; notes: for each, "" or a field, "ReadOnly" say)."""
    if finding == "NotInstalled":
        said = texts["NotInstalled"]
    elif finding == "NoneLeft":
        said = fill(texts["NoneLeft"], quoted(paths[0]))
    elif finding == "Present":
        marks = notes or ("",) * len(paths)
        said = texts["Present"] + texts["NextFile"].join(
            quoted(path) + (texts[mark] if mark else "") for path, mark in zip(paths, marks))
    else:
        raise ValueError(f"no such finding: {finding}")
    return version + texts["AfterVersion"] + said
