"""The pages against the tree: every path each page names exists, every link between pages reaches
a page and a heading that are there, and the "Layout" section of docs/developing.md names every
file of the top level, every file directly in a top-level folder and every file under res/ and
cmake/. A file added, moved or removed without the pages following fails here.

The pages are README.md, README.zh-CN.md, README.zh-TW.md, CHANGELOG.md and every page in docs/. A path is named in backquotes, from
the top of the tree. In the layout table a name may also be relative to the folder of its row
(`host/` in the tests' row is tests/host/), or any path's last parts below that folder
(`allowed_imports.txt` in the scripts' row).

    python3 docs_layout_test.py
"""

import fnmatch
import os
import pathlib
import re
import subprocess
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
LAYOUT_PAGE = "docs/developing.md"
# Where every file must be named, and not only its folder.
NAMED_WHOLE = ("res/", "cmake/")


def tracked_files() -> list:
    """The files git tracks, and new ones it does not ignore, that are in the tree."""
    listed = subprocess.run(
        ["git", "-c", "core.quotePath=false", "ls-files", "--cached", "--others",
         "--exclude-standard"], cwd=ROOT, check=True, capture_output=True, text=True).stdout
    return sorted(p for p in listed.splitlines() if (ROOT / p).is_file())


def pages(files: list) -> list:
    return [f for f in files if f in ("README.md", "README.zh-CN.md", "README.zh-TW.md", "CHANGELOG.md")
            or re.fullmatch(r"docs/[^/]+\.md", f)]


def quoted(text: str) -> list:
    return re.findall(r"`([^`\n]+)`", text)


def looks_like_path(name: str) -> bool:
    """A file or folder name: no blanks or settings, and a folder's slash or a file's ending."""
    if re.search(r"[\s=]", name) or name.startswith(("-", "/")):
        return False
    return name.endswith("/") or re.search(r"\.[A-Za-z0-9]+$", name) is not None


def without_code_blocks(text: str) -> str:
    """The page without its fenced blocks, where a "#" starts a comment, not a heading."""
    return re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)


def anchors(text: str) -> set:
    """The anchors a page's headings get, as GitHub makes them: lower case, backquotes and
    punctuation dropped, blanks made hyphens, a repeated one numbered."""
    seen: dict = {}
    found = set()
    for heading in re.findall(r"^#{1,6} +(.+?) *$", without_code_blocks(text), flags=re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def links(text: str) -> list:
    """The targets of the page's links to other files of the tree, and to its own headings."""
    targets = re.findall(r"\[[^\]]*\]\(([^)\s]+)\)", without_code_blocks(text))
    return [t for t in targets if not re.match(r"[a-z]+:", t)]


class Tree:
    def __init__(self, texts: dict, files: list):
        self.texts = texts      # page: its text
        self.files = files
        self.folders = sorted({p + "/" for f in files for p in self._parents(f)})
        self.top = sorted({f.split("/")[0] for f in files if "/" in f})
        text = texts[LAYOUT_PAGE]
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

    def missing_paths(self, page: str) -> list:
        return [name for name in quoted(self.texts[page])
                if looks_like_path(name) and name.split("/")[0] in self.top and "/" in name
                and not self.exists(name)]

    def broken_links(self, page: str) -> list:
        """Links to a file that is not there, or to a heading its page does not have."""
        broken = []
        folder = pathlib.PurePosixPath(page).parent
        for target in links(self.texts[page]):
            path, _, anchor = target.partition("#")
            goal = page if not path else str(pathlib.PurePosixPath(
                os.path.normpath(folder / path)))
            if goal not in self.files and goal.rstrip("/") + "/" not in self.folders:
                broken.append(f"{target} (no {goal})")
            elif anchor and (goal not in self.texts or anchor not in anchors(self.texts[goal])):
                broken.append(f"{target} (no heading #{anchor} in {goal})")
        return broken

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


class DocsLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        files = tracked_files()
        cls.tree = Tree({page: (ROOT / page).read_text(encoding="utf-8") for page in pages(files)},
                        files)

    def test_the_pages_are_read(self):
        self.assertLessEqual({"README.md", "README.zh-CN.md", "README.zh-TW.md", "CHANGELOG.md",
                              LAYOUT_PAGE, "docs/deploying.md", "docs/troubleshooting.md",
                              "docs/troubleshooting.zh-CN.md", "docs/troubleshooting.zh-TW.md",
                              "docs/releasing.md"}, set(self.tree.texts))

    def test_every_path_a_page_names_exists(self):
        missing = [f"{page}: {name}" for page in self.tree.texts
                   for name in self.tree.missing_paths(page)]
        self.assertEqual([], missing, "named in a page, but not in the tree")

    def test_every_link_reaches_a_page_and_a_heading(self):
        broken = [f"{page}: {link}" for page in self.tree.texts
                  for link in self.tree.broken_links(page)]
        self.assertEqual([], broken, "a link that leads nowhere")

    def test_every_name_in_the_layout_table_is_in_its_folder(self):
        missing = [f"{folder or 'top level'}: {name}" for folder, names in self.tree.rows()
                   for name in names if not self.tree.resolves(folder, name)]
        self.assertEqual([], missing, "named in the layout table, but not in the tree")

    def test_the_layout_names_every_file_of_the_top_levels_and_of_res_and_cmake(self):
        must = [f for f in self.tree.files
                if f.count("/") <= 1 or f.startswith(NAMED_WHOLE)]
        self.assertGreater(len(must), 20, "the tree was not read")
        unnamed = [f for f in must if not self.tree.named_in_layout(f)]
        self.assertEqual([], unnamed, f"in the tree, but not named in {LAYOUT_PAGE}'s layout")

    def test_the_checks_fail_on_what_they_look_for(self):
        # An unnamed file, a name that is not there, a path into nothing, a link to a page or a
        # heading that is not there are each found.
        texts = dict(self.tree.texts)
        texts[LAYOUT_PAGE] = texts[LAYOUT_PAGE].replace("`make_images.py`", "a script")
        texts["README.md"] += ("\n`tests/host/gone_test.cpp` [a](docs/gone.md) "
                               "[b](docs/deploying.md#no-such-heading) [c](#other-readers)\n")
        tree = Tree(texts, self.tree.files + ["removal/new_part.cpp"])
        self.assertFalse(tree.named_in_layout("res/make_images.py"))
        self.assertFalse(tree.named_in_layout("removal/new_part.cpp"))
        self.assertTrue(tree.named_in_layout("removal/plugin_files.cpp"))
        self.assertFalse(tree.resolves("removal/", "plugin_files_gone.cpp"))
        self.assertTrue(tree.resolves("scripts/", "allowed_imports.txt"))
        self.assertFalse(tree.exists("tests/support/"))
        self.assertEqual(tree.missing_paths("README.md"), ["tests/host/gone_test.cpp"])
        self.assertEqual(tree.broken_links("README.md"), [
            "docs/gone.md (no docs/gone.md)",
            "docs/deploying.md#no-such-heading (no heading #no-such-heading in docs/deploying.md)"])
        self.assertIn("the-checks-switches", anchors(texts["docs/troubleshooting.md"]))
        self.assertIn("how-the-tests-run-native-emulated-twin", anchors(texts[LAYOUT_PAGE]))


if __name__ == "__main__":
    unittest.main()
