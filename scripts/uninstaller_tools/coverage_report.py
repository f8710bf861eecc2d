"""The table scripts/coverage.sh ends with: for each layer, every file's lines and branches run of
all, and the lines never run, read from the JSON reports gcovr wrote for that layer.

Both JSON forms are read: gcovr 5 lists every line of a file and marks those that are no code
(excluded lines among them) with "gcovr/noncode"; gcovr 6 and later list code lines only and mark
excluded ones with "gcovr/excluded".

    python3 -m uninstaller_tools.coverage_report REPORTS NAME=TITLE...

REPORTS/NAME/ holds a layer's summary.json and coverage.json. Exit 1 when a layer's reports are
missing or cannot be read: its table then says so, and the other layers are still shown.
"""

import json
import pathlib
import sys


def lines_not_run(file_entry: dict) -> list[int]:
    """The numbers of the code lines, not excluded, that ran no time."""
    return [line["line_number"] for line in file_entry["lines"]
            if line["count"] == 0 and not line.get("gcovr/noncode")
            and not line.get("gcovr/excluded")]


def figure(covered: int, total: int) -> str:
    if total == 0:
        return f"{'-':>9}{'':>9}"
    return f"{covered:>4}/{total:<4} {100.0 * covered / total:6.1f} %"


def table(folder: pathlib.Path) -> list[str]:
    """One layer's table; OSError or ValueError (a JSON or key fault) when it cannot be read."""
    summary = json.loads((folder / "summary.json").read_text())
    full = json.loads((folder / "coverage.json").read_text())
    missed = {entry["file"]: lines_not_run(entry) for entry in full["files"]}
    width = max([len("total")] + [len(entry["filename"]) for entry in summary["files"]])
    rows = [f"{'file':<{width}} {'lines':>18} {'branches':>18}   lines not run"]
    for entry in summary["files"]:
        rows.append(f"{entry['filename']:<{width}} "
                    f"{figure(entry['line_covered'], entry['line_total']):>18} "
                    f"{figure(entry['branch_covered'], entry['branch_total']):>18}   "
                    + ",".join(str(n) for n in missed.get(entry["filename"], [])))
    rows.append(f"{'total':<{width}} {figure(summary['line_covered'], summary['line_total']):>18} "
                f"{figure(summary['branch_covered'], summary['branch_total']):>18}")
    rows.append(f"    HTML: {folder / 'index.html'}")
    return rows


def main(argv: list[str]) -> int:
    if len(argv) < 2 or not all("=" in layer for layer in argv[1:]):
        print("usage: coverage_report REPORTS NAME=TITLE...", file=sys.stderr)
        return 2
    reports = pathlib.Path(argv[0])
    failed = 0
    for layer in argv[1:]:
        name, title = layer.split("=", 1)
        print()
        print(f"=== {title}")
        try:
            rows = table(reports / name)
        except (OSError, ValueError, KeyError, TypeError) as error:
            print(f"    not measured: its reports cannot be read ({error})")
            failed = 1
            continue
        print("\n".join(rows))
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
