"""The whole release command, once: scripts/release.sh in a copy of the source tree committed as it
stands, with a throwaway certificate, writing to a folder outside the tree. Its exe, with the
signature removed, must be byte for byte the exe of this build; a tree with uncommitted changes is
refused before anything is built.

Usage: python3 test_clean_tree.py SOURCE_DIR PATH_TO_EXE
"""

import os
import pathlib
import shutil
import sys
import tempfile
import unittest

import signing_fixture as sf

SOURCE = pathlib.Path()
EXE = ""
GIT = ["git", "-c", "user.name=Release Test", "-c", "user.email=release-test@invalid",
       "-c", "commit.gpgsign=false"]


def copy_tree(source: pathlib.Path, target: pathlib.Path) -> None:
    """The files git would see in the tree (tracked ones as they are now, and new ones not
    ignored), so the copy builds what this build built, whatever is committed."""
    listing = sf.checked(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                          "--exclude-standard"])
    for name in filter(None, listing.split("\0")):
        origin = source / name
        if not origin.exists():
            continue  # deleted in the tree, not yet committed
        (target / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(origin, target / name, follow_symlinks=False)


class ReleaseCommand(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="release-tree-")
        root = pathlib.Path(cls.scratch.name)
        cls.tree = root / "tree"
        copy_tree(SOURCE, cls.tree)
        sf.checked(GIT + ["init", "-q"], cwd=cls.tree)
        sf.checked(GIT + ["add", "-A"], cwd=cls.tree)
        sf.checked(GIT + ["commit", "-q", "-m", "tree under test"], cwd=cls.tree)
        cls.commit = sf.checked(["git", "rev-parse", "HEAD"], cwd=cls.tree).strip()
        cls.signer = sf.Signer(root, "Throwaway Test Signer")
        cls.name = pathlib.Path(EXE).name

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def release(self, dist: pathlib.Path) -> sf.Outcome:
        env = {k: v for k, v in os.environ.items() if k not in sf.SETTINGS}
        env.update(self.signer.pkcs12_settings())
        result = sf.run(["bash", self.tree / "scripts" / "release.sh", "--dist", dist], env)
        self.assertFalse(self.signer.password in result.stdout, "the signing password is in the output")
        return sf.Outcome(result.returncode, result.stdout)

    def test_release_of_a_clean_tree(self):
        dist = pathlib.Path(self.scratch.name) / "dist"
        outcome = self.release(dist)
        self.assertEqual(outcome.code, 0, outcome.output)
        self.assertEqual(sorted(os.listdir(dist)), sorted([self.name, "RELEASE.txt", "SHA256SUMS"]))
        signed = dist / self.name

        verdict = sf.verify(signed, self.signer.cert)
        self.assertEqual(verdict.code, 0, verdict.output)
        sums = sf.run(["sha256sum", "-c", "SHA256SUMS"], cwd=dist)
        self.assertEqual((sums.returncode, sums.stdout), (0, f"{self.name}: OK\n"))
        self.assertEqual(sf.without_signature(signed, pathlib.Path(self.scratch.name)),
                         pathlib.Path(EXE).read_bytes())

        text = (dist / "RELEASE.txt").read_text(encoding="utf-8")
        self.assertIn(f"commit:      {self.commit} (committed ", text)
        self.assertIn("compiler:    i686-w64-mingw32-g++", text)
        self.assertIn(f"certificate SHA-256 fingerprint: {self.signer.fingerprint}", text)
        # The build happened elsewhere: the tree is as committed, with no dist/ in it.
        self.assertEqual(sf.checked(["git", "status", "--porcelain", "--ignored"], cwd=self.tree), "")

    def test_uncommitted_change_is_refused_before_the_build(self):
        stray = self.tree / "stray.txt"
        stray.write_text("not committed")
        try:
            dist = pathlib.Path(self.scratch.name) / "dist-of-a-dirty-tree"
            outcome = self.release(dist)
        finally:
            stray.unlink()
        self.assertNotEqual(outcome.code, 0)
        self.assertEqual(outcome.output.splitlines(),
                         ["release: the source tree has uncommitted changes; "
                          "commit or stash them (a release names its commit)"])
        self.assertFalse(dist.exists())


if __name__ == "__main__":
    SOURCE = pathlib.Path(sys.argv.pop(1))
    EXE = sys.argv.pop(1)
    unittest.main(verbosity=2)
