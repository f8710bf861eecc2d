"""The signed exe under Wine: signed with a throwaway certificate through the release packaging, it
removes the plug-in files of every installed version and nothing else, as the unsigned one does.

Usage: WINEPREFIX=... python3 test_signed_e2e.py PATH_TO_EXE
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
        outcome = sf.package(cls.exe, root / "dist", signer.pkcs12_settings())
        if outcome.code != 0:
            raise RuntimeError(f"signing failed: {outcome.output}")
        cls.signed = root / "dist" / pathlib.Path(cls.exe).name
        verdict = sf.verify(cls.signed, signer.cert)
        if verdict.code != 0:
            raise RuntimeError(f"the signed exe does not verify: {verdict.output}")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()
        super().tearDownClass()

    def test_signed_exe_removes_the_plugin_files_like_the_unsigned_one(self):
        for exe in (self.exe, str(self.signed)):
            with self.subTest(exe=exe):
                fx.reset(ROOT)
                keep = []
                for version in fx.VERSIONS:
                    folder = ROOT + "\\Corel" + version.replace(".0", "")
                    fx.plant(fx.install(version, folder))
                    neighbour = folder + r"\Programs\neighbour.dll"
                    fx.plant(neighbour)
                    keep.append(neighbour)
                self.run_exe(exe)
                self.assertEqual(fx.files_under(ROOT), sorted(keep))


if __name__ == "__main__":
    e2e.main()
