"""The coverage table over gcovr's JSON as gcovr 5.2 (Debian 12) and 7.2 (Debian 13) write it.

The line lists are what each wrote for the same file: lines 6 and 8 are code that never ran, line
7 was left out by --exclude-lines-by-pattern, lines 2, 9, 10 and 13 are no code.

    python3 coverage_report_test.py
"""

import contextlib
import io
import json
import pathlib
import tempfile
import unittest

from uninstaller_tools import coverage_report


def gcovr5_line(number: int, count: int, noncode: bool = False) -> dict:
    return {"count": count, "gcovr/excluded": False, "gcovr/noncode": noncode,
            "line_number": number}


def gcovr7_line(number: int, count: int, excluded: bool = False) -> dict:
    line = {"count": count, "gcovr/md5": "0" * 32, "line_number": number}
    if excluded:
        line["gcovr/excluded"] = True
    return line


LINES = {
    "gcovr 5.2": [gcovr5_line(2, 0, True), gcovr5_line(3, 1), gcovr5_line(4, 1),
                  gcovr5_line(5, 1), gcovr5_line(6, 0), gcovr5_line(7, 0, True),
                  gcovr5_line(8, 0), gcovr5_line(9, 0, True), gcovr5_line(10, 0, True),
                  gcovr5_line(11, 1), gcovr5_line(12, 1), gcovr5_line(13, 0, True)],
    "gcovr 7.2": [gcovr7_line(3, 1), gcovr7_line(4, 1), gcovr7_line(5, 1), gcovr7_line(6, 0),
                  gcovr7_line(7, 0, True), gcovr7_line(8, 0), gcovr7_line(11, 1),
                  gcovr7_line(12, 1)],
}
SUMMARY = {"branch_covered": 1, "branch_total": 4, "line_covered": 5, "line_total": 7,
           "files": [{"filename": "t.c", "branch_covered": 1, "branch_total": 4,
                      "line_covered": 5, "line_total": 7}]}


def write_layer(folder: pathlib.Path, lines: list[dict]) -> None:
    folder.mkdir(parents=True)
    (folder / "summary.json").write_text(json.dumps(SUMMARY))
    (folder / "coverage.json").write_text(json.dumps({"files": [{"file": "t.c", "lines": lines}]}))


class CoverageTable(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.reports = pathlib.Path(self.scratch.name)

    def tearDown(self):
        self.scratch.cleanup()

    def test_both_forms_give_the_same_row(self):
        for version, lines in LINES.items():
            with self.subTest(version):
                write_layer(self.reports / version, lines)
                rows = coverage_report.table(self.reports / version)
                self.assertEqual(rows[1].split(), ["t.c", "5/7", "71.4", "%", "1/4", "25.0", "%",
                                                   "6,8"])
                self.assertEqual(rows[2].split()[:2], ["total", "5/7"])

    def test_a_layer_without_reports_is_shown_and_fails_the_table(self):
        write_layer(self.reports / "host", LINES["gcovr 7.2"])
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            code = coverage_report.main([str(self.reports), "host=host layer",
                                         "win32=Win32 layer"])
        self.assertEqual(code, 1)
        self.assertIn("=== host layer\nfile", out.getvalue())
        self.assertIn("=== Win32 layer\n    not measured: its reports cannot be read",
                      out.getvalue())


if __name__ == "__main__":
    unittest.main(verbosity=2)
