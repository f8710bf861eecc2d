"""The whole release command, once: scripts/release.sh in a copy of the source tree committed as it
stands, with a throwaway certificate, started from a folder outside the tree and writing to a
folder named relative to it. Its two programs, with the signatures removed, must be byte for byte
those of this build, and no process it starts may see the password. Faults that can be known before the
build (an uncommitted change, a --dist that is a file, a missing or too old tool) are refused
before it.

In the copy, scripts/install-deps.sh only notes that it ran: the release must not run it.

Usage: python3 test_clean_tree.py SOURCE_DIR PATH_TO_EXE PATH_TO_CHECK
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
CHECK = ""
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
        install_deps = cls.tree / "scripts" / "install-deps.sh"
        install_deps.write_text('#!/usr/bin/env bash\necho ran >>"$INSTALL_DEPS_LOG"\n')
        sf.checked(GIT + ["init", "-q"], cwd=cls.tree)
        sf.checked(GIT + ["add", "-A"], cwd=cls.tree)
        sf.checked(GIT + ["commit", "-q", "-m", "tree under test"], cwd=cls.tree)
        cls.commit = sf.checked(["git", "rev-parse", "HEAD"], cwd=cls.tree).strip()
        cls.version = (cls.tree / "VERSION").read_text().strip()
        cls.signer = sf.Signer(root, "Throwaway Test Signer")
        cls.name = pathlib.Path(EXE).name
        cls.caller = root / "caller"
        cls.caller.mkdir()

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def release(self, dist, settings: dict[str, str] | None = None, path: str | None = None,
                watch: sf.ProcessWatch | None = None) -> sf.Outcome:
        """Runs the release from the caller's folder; settings default to the PKCS#12 form."""
        env = {k: v for k, v in os.environ.items()
               if k not in sf.SETTINGS and k != sf.PASSWORD_VARIABLE}
        env.update(self.signer.pkcs12_settings() if settings is None else settings)
        env["INSTALL_DEPS_LOG"] = str(self.install_deps_log)
        if path is not None:
            env["PATH"] = path
        command = ["bash", self.tree / "scripts" / "release.sh", "--dist", dist]
        result = (watch.run if watch else sf.run)(command, env=env, cwd=self.caller)
        for label, secret in self.signer.secret_parts():
            self.assertFalse(secret in result.stdout, f"{label} is in the output")
        return sf.Outcome(result.returncode, result.stdout)

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(dir=self.scratch.name))
        self.install_deps_log = self.work / "install-deps.log"

    def assert_install_deps_not_run(self):
        self.assertFalse(self.install_deps_log.exists(), "the release ran scripts/install-deps.sh")

    def test_release_of_a_clean_tree(self):
        # The PEM form with the password in the environment: the form that could leak it.
        settings = {"UNINSTALLER_SIGN_CERTS": str(self.signer.cert),
                    "UNINSTALLER_SIGN_KEY": str(self.signer.key),
                    "UNINSTALLER_SIGN_PASSWORD_ENV": sf.PASSWORD_VARIABLE,
                    sf.PASSWORD_VARIABLE: self.signer.password}
        # The cross compilers are left to the poll: the release asks dpkg which packages its
        # compiler came from, and dpkg knows no stand-in.
        watch = sf.ProcessWatch(*self.signer.secret_parts(), unwatched=("i686-w64-mingw32-*",))
        outcome = self.release("out", settings, watch=watch)
        self.assertEqual(outcome.code, 0, outcome.output)
        with self.subTest("the password in no process the release started"):
            # Both nets saw the run: every other tool started by name went through a stand-in,
            # and the poll saw the build's own long-lived processes, the compiler's among them.
            by_name = {"git", "tar", "cmake", "ninja", "openssl", "osslsigncode", "dpkg-query"}
            self.assertEqual(by_name - watch.names_started(), set())
            self.assertTrue({"cmake", "ninja", "cc1plus"} <= set(watch.seen.values()),
                            f"the poll saw only {sorted(set(watch.seen.values()))}")
            self.assertEqual(watch.faults(), [])
            print(f"\n  {len(watch.started)} programs started by name, {len(watch.seen)} processes "
                  f"polled, none given the password", file=sys.stderr)
        with self.subTest("scripts/install-deps.sh not run"):
            self.assert_install_deps_not_run()
        with self.subTest("--dist from the caller's folder"):
            self.assertFalse((self.tree / "out").exists())
            self.assertTrue((self.caller / "out").is_dir())
        dist = self.caller / "out"
        check = pathlib.Path(CHECK).name
        scripts = ["ZentrovaDetect.ps1", "ZentrovaFormerDetect.ps1"]
        self.assertEqual(sorted(os.listdir(dist)),
                         sorted([self.name, check, *scripts, "RELEASE.txt", "SHA256SUMS"]))
        for script in scripts:
            verdict = sf.verify(dist / script, self.signer.cert)
            self.assertEqual(verdict.code, 0, verdict.output)
        for built in (EXE, CHECK):
            signed = dist / pathlib.Path(built).name
            verdict = sf.verify(signed, self.signer.cert)
            self.assertEqual(verdict.code, 0, verdict.output)
            self.assertEqual(sf.without_signature(signed, pathlib.Path(self.scratch.name)),
                             pathlib.Path(built).read_bytes(), signed.name)
        sums = sf.run(["sha256sum", "-c", "SHA256SUMS"], cwd=dist)
        self.assertEqual((sums.returncode, sums.stdout),
                         (0, f"{self.name}: OK\n{check}: OK\n"
                          + "".join(f"{script}: OK\n" for script in scripts)))

        text = (dist / "RELEASE.txt").read_text(encoding="utf-8")
        self.assertIn(f"version:     {self.version}\n", text)
        self.assertIn(f"commit:      {self.commit} (committed ", text)
        self.assertIn("compiler:    i686-w64-mingw32-g++", text)
        # What a rebuild needs to make the same bytes: the linker's and the libraries' packages and
        # the system's release, beside the compiler's.
        compiler = next(line for line in text.splitlines() if line.startswith("compiler:"))
        for package in ("binutils-mingw-w64-i686 ", "mingw-w64-i686-dev ", ", on Debian GNU/Linux "):
            self.assertIn(package, compiler)
        self.assertIn(f"certificate SHA-256 fingerprint: {self.signer.fingerprint}", text)
        # The build happened elsewhere: the tree is as committed, with no dist/ in it.
        self.assertEqual(sf.checked(["git", "status", "--porcelain", "--ignored"], cwd=self.tree), "")

    def test_faults_known_before_the_build_are_refused_before_it(self):
        # A cmake that only notes it was started: the build must not have begun.
        cmake_log = self.work / "cmake.log"
        shims = self.work / "shims"
        sf.stand_in(shims, "cmake", f'echo "$@" >>"{cmake_log}"; exit 1')
        old = sf.stand_in(self.work / "old", "osslsigncode",
                          'if [ "$1" = --version ]; then echo "osslsigncode 2.5, using:"; exit 0; fi\n'
                          'exec "$REAL" "$@"')
        path = f"{shims}:{os.environ['PATH']}"
        without = sf.path_without(self.work / "without-osslsigncode", "osslsigncode")
        a_file = self.work / "a-file"
        a_file.write_text("not a folder")
        stray = self.tree / "stray.txt"
        cases = [
            ("uncommitted change", {}, "dist", path,
             "the source tree has uncommitted changes; commit or stash them (a release names its commit)"),
            ("--dist is a file", {}, a_file, path, f"{a_file} is there and is not a folder"),
            ("osslsigncode too old", {}, "dist", f"{shims}:{old}:{os.environ['PATH']}",
             "osslsigncode 2.5 is too old, 2.9 or later is needed; "
             "scripts/install-deps.sh (as root) installs it"),
            ("osslsigncode missing", {}, "dist", f"{shims}:{without}",
             "not installed: osslsigncode; scripts/install-deps.sh (as root) installs it"),
            ("--dist in the tree, not ignored by git", {}, self.tree / "out", path,
             f"{self.tree / 'out'} is inside the source tree and not ignored by git; "
             "write the release to dist/ or outside the tree"),
            ("a tag of another version", {}, "dist", path,
             f"the commit is tagged v9.8.7.6, but VERSION holds {self.version}: tag it "
             f"v{self.version}, or raise VERSION to the tag's version"),
        ]
        for case, settings, dist, search, message in cases:
            with self.subTest(case=case):
                if case == "uncommitted change":
                    stray.write_text("not committed")
                if case == "a tag of another version":
                    # Beside the right version's tag too: a release has one version.
                    sf.checked(GIT + ["tag", f"v{self.version}"], cwd=self.tree)
                    sf.checked(GIT + ["tag", "v9.8.7.6"], cwd=self.tree)
                try:
                    outcome = self.release(dist, settings or None, path=search)
                finally:
                    stray.unlink(missing_ok=True)
                    for tag in (f"v{self.version}", "v9.8.7.6"):
                        sf.run(["git", "tag", "-d", tag], cwd=self.tree)
                self.assertNotEqual(outcome.code, 0)
                self.assertEqual(outcome.output.splitlines(), [f"release: {message}"])
                self.assertFalse(cmake_log.exists(), "the build had begun")
                cmake_log.unlink(missing_ok=True)
                self.assert_install_deps_not_run()
                self.assertFalse((self.caller / "dist").exists())
                self.assertTrue(a_file.is_file())


if __name__ == "__main__":
    SOURCE = pathlib.Path(sys.argv.pop(1))
    EXE, CHECK = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
