"""The README against the tree: every path it names exists, and its "Layout" section names every
file of the top level, every file directly in a top-level folder and every file under res/ and
cmake/. A file added, moved or removed without the README following fails here.

A path is named in backquotes. In the layout table a name may also be relative to the folder of
its row (`host/` in the tests' row is tests/host/), or any path's last parts below that folder
(`allowed_imports.txt` in the scripts' row).

    python3 readme_layout_test.py
"""

import fnmatch
import pathlib
import re
import subprocess
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
# Where every file must be named, and not only its folder.
NAMED_WHOLE = ("res/", "cmake/")


def tracked_files() -> list:
    """The files git tracks, and new ones it does not ignore, that are in the tree."""
    listed = subprocess.run(
        ["git", "-c", "core.quotePath=false", "ls-files", "--cached", "--others",
         "--exclude-standard"], cwd=ROOT, check=True, capture_output=True, text=True).stdout
    return sorted(p for p in listed.splitlines() if (ROOT / p).is_file())


def quoted(text: str) -> list:
    return re.findall(r"`([^`\n]+)`", text)


def looks_like_path(name: str) -> bool:
    """A file or folder name: no blanks or settings, and a folder's slash or a file's ending."""
    if re.search(r"[\s=]", name) or name.startswith(("-", "/")):
        return False
    return name.endswith("/") or re.search(r"\.[A-Za-z0-9]+$", name) is not None


class Readme:
    def __init__(self, text: str, files: list):
        self.text = text
        self.files = files
        self.folders = sorted({p + "/" for f in files for p in self._parents(f)})
        self.top = sorted({f.split("/")[0] for f in files if "/" in f})
        start = text.index("\n## Layout\n")
        end = text.index("\n## ", start + 1)
        self.layout = text[start:end]

    @staticmethod
    def _parents(path: str) -> list:
        parts = path.split("/")[:-1]
        return ["/".join(parts[:i]) for i in range(1, len(parts) + 1)]

    def exists(self, path: str) -> bool:
        """A file or folder of the tree; a name with * or ? matches one at least."""
        entries = self.files + self.folders
        if any(c in path for c in "*?"):
            return any(fnmatch.fnmatchcase(e, path) for e in entries)
        return path in entries

    def rows(self, paths_only: bool = True) -> list:
        """(folder, names) for each row of the layout table; "" is the top level. Without
        paths_only, the names also hold the bare names of modules (`plugin_files` for its .cpp
        and .h)."""
        rows = []
        for line in self.layout.splitlines():
            cells = line.split("|")
            if len(cells) < 4 or set(cells[1].strip()) <= {"-"} or cells[1].strip() == "folder":
                continue
            folders = quoted(cells[1])
            folder = folders[0] if folders else ""
            names = quoted("|".join(cells[2:]))
            rows.append((folder, [n for n in names if looks_like_path(n) or not paths_only]))
        return rows

    def resolves(self, folder: str, name: str) -> bool:
        if self.exists(name) or self.exists(folder + name):
            return True
        # The last parts of a path below the row's folder.
        below = [e for e in self.files + self.folders if e.startswith(folder)]
        return any(fnmatch.fnmatchcase(e, "*/" + name) for e in below)

    def named_in_layout(self, path: str) -> bool:
        for folder, names in self.rows(paths_only=False):
            if not path.startswith(folder):
                continue
            rest = path[len(folder):]
            module = rest.rsplit(".", 1)[0] if "/" not in rest else None
            for name in names:
                if fnmatch.fnmatchcase(rest, name) or fnmatch.fnmatchcase(path, name) or \
                        fnmatch.fnmatchcase(path, "*/" + name) or name == module:
                    return True
        # The top level's row says that each folder's CMakeLists.txt defines its targets.
        top_level = [names for folder, names in self.rows() if folder == ""]
        return path.endswith("/CMakeLists.txt") and any("CMakeLists.txt" in n for n in top_level)


class ReadmeLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.readme = Readme((ROOT / "README.md").read_text(encoding="utf-8"), tracked_files())

    def test_every_path_the_readme_names_exists(self):
        readme = self.readme
        missing = [name for name in quoted(readme.text)
                   if looks_like_path(name) and name.split("/")[0] in readme.top and "/" in name
                   and not readme.exists(name)]
        self.assertEqual([], missing, "named in README.md, but not in the tree")

    def test_every_name_in_the_layout_table_is_in_its_folder(self):
        missing = [f"{folder or 'top level'}: {name}" for folder, names in self.readme.rows()
                   for name in names if not self.readme.resolves(folder, name)]
        self.assertEqual([], missing, "named in the layout table, but not in the tree")

    def test_the_layout_names_every_file_of_the_top_levels_and_of_res_and_cmake(self):
        must = [f for f in self.readme.files
                if f.count("/") <= 1 or f.startswith(NAMED_WHOLE)]
        self.assertGreater(len(must), 20, "the tree was not read")
        unnamed = [f for f in must if not self.readme.named_in_layout(f)]
        self.assertEqual([], unnamed, "in the tree, but not named in the README's layout")

    def test_the_checks_fail_on_what_they_look_for(self):
        # An unnamed file, a name that is not there, and a path into nothing are each found.
        readme = Readme(self.readme.text.replace("`make_images.py`", "a script"),
                        self.readme.files + ["removal/new_part.cpp"])
        self.assertFalse(readme.named_in_layout("res/make_images.py"))
        self.assertFalse(readme.named_in_layout("removal/new_part.cpp"))
        self.assertTrue(readme.named_in_layout("removal/plugin_files.cpp"))
        self.assertFalse(readme.resolves("removal/", "plugin_files_gone.cpp"))
        self.assertTrue(readme.resolves("scripts/", "allowed_imports.txt"))
        self.assertFalse(readme.exists("tests/support/"))


if __name__ == "__main__":
    unittest.main()
