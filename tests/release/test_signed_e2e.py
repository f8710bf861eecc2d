"""The signed programs under Wine: signed with a throwaway certificate through the release
packaging, the exe removes the plug-in files of every installed version and nothing else, and the
check program names them before and none after, as the unsigned ones do.

Usage: WINEPREFIX=... python3 test_signed_e2e.py PATH_TO_EXE PATH_TO_CHECK
"""

import pathlib
import tempfile

import signing_fixture as sf

from uninstaller_tools import e2e
from uninstaller_tools import wine_fixture as fx

ROOT = r"C:\release"


class SignedExeUnderWine(e2e.ExeTest):
    folders = (ROOT,)

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="release-wine-")
        root = pathlib.Path(cls.scratch.name)
        signer = sf.Signer(root, "Throwaway Test Signer")
        cls.check = cls.args["check"]
        outcome = sf.package([cls.exe, cls.check], root / "dist", signer.pkcs12_settings())
        if outcome.code != 0:
            raise RuntimeError(f"signing failed: {outcome.output}")
        cls.signed = root / "dist" / pathlib.Path(cls.exe).name
        cls.signed_check = root / "dist" / pathlib.Path(cls.check).name
        for signed in (cls.signed, cls.signed_check):
            verdict = sf.verify(signed, signer.cert)
            if verdict.code != 0:
                raise RuntimeError(f"the signed {signed.name} does not verify: {verdict.output}")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()
        super().tearDownClass()

    def test_signed_exe_removes_the_plugin_files_like_the_unsigned_one(self):
        for exe, check in ((self.exe, self.check), (str(self.signed), str(self.signed_check))):
            with self.subTest(exe=exe):
                fx.reset(ROOT)
                keep, targets = [], []
                for version in fx.VERSIONS:
                    folder = ROOT + "\\Corel" + version.replace(".0", "")
                    targets.append(fx.install(version, folder))
                    fx.plant(targets[-1])
                    neighbour = folder + r"\Programs\neighbour.dll"
                    fx.plant(neighbour)
                    keep.append(neighbour)
                self.assertEqual(self.detected(check), targets)
                self.run_exe(exe, check=check)
                self.assertEqual(fx.files_under(ROOT), sorted(keep))
                self.assertEqual(self.detected(check), [])


if __name__ == "__main__":
    e2e.main("check")
