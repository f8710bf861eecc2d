"""The release folder made from the built programs: signed with a throwaway certificate (and
timestamped by a throwaway time-stamping authority on 127.0.0.1), unsigned without settings, and
refused, with one line and the folder left alone, when the settings or the timestamp server do
not work.

Usage: python3 test_signing.py PATH_TO_EXE PATH_TO_CHECK
"""

import datetime
import hashlib
import os
import pathlib
import re
import sys
import tempfile
import threading
import unittest

import signing_fixture as sf
from uninstaller_tools.pe import certificate_table

SOURCE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "tests" / "deploy"))
import deploy_model  # noqa: E402  (the deployment's model reads the scripts as the agents run them)

# The detection scripts of docs/deploying.md that ship beside the programs, by the page's block.
SCRIPTS = {"ZentrovaDetect.ps1": "detection script",
           "ZentrovaFormerDetect.ps1": "former folder detection script"}

EXE = ""
CHECK = ""


def pkcs7_lines(data: bytes, scratch: pathlib.Path) -> list[str]:
    """openssl's dump of the signature: the PKCS#7 structure after the 8-byte WIN_CERTIFICATE
    header, without the padding that follows it."""
    _, offset, size = certificate_table(data)
    blob = data[offset + 8:offset + size]
    length = 2 + blob[1] if blob[1] < 0x80 else \
        2 + (blob[1] & 0x7F) + int.from_bytes(blob[2:2 + (blob[1] & 0x7F)], "big")
    der = scratch / "signature.der"
    der.write_bytes(blob[:length])
    return sf.checked(["openssl", "asn1parse", "-inform", "DER", "-in", der]).splitlines()


class ReleaseFolder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="release-test-")
        root = pathlib.Path(cls.scratch.name)
        # A subject of several parts, one with a comma in it: the forms openssl and
        # osslsigncode print differ in order, separators and quoting.
        cls.signer = sf.Signer(root, "Throwaway Test Signer",
                               "/C=DE/O=Throwaway Test Org, Ltd/CN=Throwaway Test Signer")
        cls.other = sf.Signer(root, "Another Throwaway Signer")
        cls.exe_bytes = pathlib.Path(EXE).read_bytes()
        cls.name = pathlib.Path(EXE).name

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(dir=self.scratch.name))
        self.dist = self.work / "dist"

    def assert_no_password(self, text: str, where: str = "the output") -> None:
        # The message names where, never the password: a failing test must not print it either.
        for signer in (self.signer, self.other):
            for label, secret in signer.secret_parts():
                self.assertFalse(secret in text, f"{label} is in {where}")

    def package(self, dist: pathlib.Path, settings: dict[str, str],
                first_on_path: pathlib.Path | None = None, poll: bool = False,
                exes: list[str] | None = None) -> tuple[sf.Outcome, sf.ProcessWatch]:
        """The packaging step, watched: neither password, nor its random part, may reach its
        output or any program it starts by name, whatever the outcome; with poll, nor any
        process /proc shows it starting."""
        watch = sf.ProcessWatch(*self.signer.secret_parts(), *self.other.secret_parts(), poll=poll)
        outcome = sf.package(exes or EXE, dist, settings, first_on_path, watch)
        self.assert_no_password(outcome.output)
        self.assertEqual(watch.faults(), [],
                         f"of {len(watch.started)} programs started by name, "
                         f"{len(watch.seen)} processes polled")
        return outcome, watch

    def assert_checksums_hold(self) -> None:
        result = sf.run(["sha256sum", "-c", "SHA256SUMS"], cwd=self.dist)
        self.assertEqual((result.returncode, result.stdout),
                         (0, f"{self.name}: OK\n" + "".join(f"{name}: OK\n" for name in SCRIPTS)))

    def page_script(self, name: str) -> str:
        """The script's block of deploying.md, its lines without the list's indentation."""
        text = (SOURCE / "docs" / "deploying.md").read_text(encoding="utf-8")
        found = re.search(r"<!-- recipe: " + re.escape(SCRIPTS[name]) + r" -->\n( *)```powershell\n"
                          r"(.*?)\n *```", text, re.S)
        self.assertIsNotNone(found, name)
        return "\n".join(line[len(found[1]):] for line in found[2].split("\n"))

    def test_signed_with_pkcs12_and_password_in_environment(self):
        outcome, watch = self.package(self.dist, self.signer.pkcs12_settings(), poll=True)
        self.assertEqual(outcome.code, 0, outcome.output)
        # The watch saw the signing: both tools went through its stand-ins.
        self.assertIn(["osslsigncode", "sign"],
                      [[arg.decode() for arg in started.argv[:2]] for started in watch.started])
        self.assertIn("openssl", watch.names_started())
        self.assertEqual(sorted(os.listdir(self.dist)),
                         sorted([self.name, *SCRIPTS, "RELEASE.txt", "SHA256SUMS"]))
        signed = self.dist / self.name

        accepted = sf.verify(signed, self.signer.cert)
        self.assertEqual(accepted.code, 0, accepted.output)
        self.assertIn("Signature verification: ok", accepted.output)
        self.assertIn("Message digest algorithm  : SHA256", accepted.output)
        # The same signature, held against a certificate that did not make it.
        self.assertNotEqual(sf.verify(signed, self.other.cert).code, 0)

        self.assert_checksums_hold()
        self.assertEqual(sf.without_signature(signed, self.work), self.exe_bytes)

        text = (self.dist / "RELEASE.txt").read_text(encoding="utf-8").splitlines()
        self.assertEqual(text[0], self.name)
        # The subject as a user sees it when checking the download with osslsigncode verify.
        verified = re.search(r"Signer #0:\s*\n\s*Subject: (.*)\n", accepted.output)
        self.assertIsNotNone(verified, accepted.output)
        self.assertEqual(verified[1], "/C=DE/O=Throwaway Test Org, Ltd/CN=Throwaway Test Signer")
        unsigned_sum = sf.checked(["sha256sum", EXE]).split()[0]
        for line in ("commit:      test commit", "compiler:    test compiler",
                     f"certificate: {verified[1]}",
                     f"certificate SHA-256 fingerprint: {self.signer.fingerprint}",
                     f"{self.name} without its signature, SHA-256: {unsigned_sum}"):
            self.assertIn(line, text)


    def test_both_programs_are_signed_summed_and_described(self):
        outcome, _ = self.package(self.dist, self.signer.pkcs12_settings(), exes=[EXE, CHECK])
        self.assertEqual(outcome.code, 0, outcome.output)
        check = pathlib.Path(CHECK).name
        self.assertEqual(sorted(os.listdir(self.dist)),
                         sorted([self.name, check, *SCRIPTS, "RELEASE.txt", "SHA256SUMS"]))
        for built in (EXE, CHECK):
            signed = self.dist / pathlib.Path(built).name
            with self.subTest(program=signed.name):
                accepted = sf.verify(signed, self.signer.cert)
                self.assertEqual(accepted.code, 0, accepted.output)
                self.assertEqual(sf.without_signature(signed, self.work),
                                 pathlib.Path(built).read_bytes())
        sums = sf.run(["sha256sum", "-c", "SHA256SUMS"], cwd=self.dist)
        self.assertEqual((sums.returncode, sums.stdout),
                         (0, f"{self.name}: OK\n{check}: OK\n"
                          + "".join(f"{name}: OK\n" for name in SCRIPTS)))
        text = (self.dist / "RELEASE.txt").read_text(encoding="utf-8").splitlines()
        # The two names and the scripts', then the version both programs' version blocks hold.
        version = (pathlib.Path(__file__).resolve().parents[2] / "VERSION").read_text().strip()
        self.assertEqual(text[:5], [self.name, check, *SCRIPTS, f"version:     {version}"])
        self.assertIn(f"holds version {version} of ", outcome.output)
        for built in (EXE, CHECK):
            unsigned_sum = sf.checked(["sha256sum", built]).split()[0]
            line = f"{pathlib.Path(built).name} without its signature, SHA-256: {unsigned_sum}"
            self.assertIn(line, text)

    def test_timestamp_from_a_local_authority_shows_in_verify(self):
        with sf.TimestampAuthority(self.work / "tsa") as authority:
            outcome, _ = self.package(self.dist, {
                **self.signer.pkcs12_settings(), "UNINSTALLER_SIGN_TIMESTAMP_URL": authority.url},
                exes=[EXE, CHECK])
        self.assertEqual(outcome.code, 0, outcome.output)
        self.assertEqual(authority.requests, 2 + len(SCRIPTS))  # one timestamp a file signed
        for built in (EXE, CHECK, *SCRIPTS):
            signed = self.dist / pathlib.Path(built).name
            with self.subTest(program=signed.name):
                accepted = sf.verify(signed, self.signer.cert, authority.cert)
                self.assertEqual(accepted.code, 0, accepted.output)
                self.assertIn("Timestamp Server Signature verification: ok", accepted.output)
                self.assertRegex(accepted.output, r"Timestamp time: \w{3} +\d+ [\d:]+ \d{4} GMT")
                self.assertIn("Issuer: /CN=Throwaway Time Stamping Authority", accepted.output)
                self.assertIn("Signature verification: ok", accepted.output)
        self.assertIn(f"signature:   Authenticode, SHA-256 digest, by osslsigncode 2.",
                      (self.dist / "RELEASE.txt").read_text(encoding="utf-8"))
        self.assertIn(f"; timestamp from {authority.url}\n",
                      (self.dist / "RELEASE.txt").read_text(encoding="utf-8"))

    def test_a_timestamp_server_that_answers_with_an_error_is_refused_with_its_reason(self):
        # What the release can tell of an HTTP error depends on the OpenSSL osslsigncode uses:
        # 3.0 (Debian 12) names the status, 3.5 (Debian 13) the content type of the error page.
        library = re.search(r"Library: OpenSSL (\d+)\.(\d+)",
                            sf.checked(["osslsigncode", "--version"]))
        self.assertIsNotNone(library, "osslsigncode --version names no OpenSSL library")
        http_error = ("(the server answered HTTP 500 Time stamping out of order)"
                      if (int(library[1]), int(library[2])) < (3, 5) else
                      "(the server answered text/html;charset=utf-8, not "
                      "application/timestamp-reply: an error page, not a timestamp)")
        cases = [("http", http_error),
                 ("status", "Timestamping failed: status 2 "
                            f"({sf.TimestampAuthority.REJECTION})")]
        for refuse, reason in cases:
            with self.subTest(refuse=refuse):
                dist = pathlib.Path(tempfile.mkdtemp(dir=self.work)) / "dist"
                with sf.TimestampAuthority(self.work / f"tsa-{refuse}", refuse) as authority:
                    outcome, _ = self.package(dist, {
                        **self.signer.pkcs12_settings(),
                        "UNINSTALLER_SIGN_TIMESTAMP_URL": authority.url}, exes=[EXE, CHECK])
                self.assertNotEqual(outcome.code, 0, outcome.output)
                self.assertEqual(len(outcome.output.splitlines()), 1, outcome.output)
                self.assertTrue(outcome.output.startswith(f"release: signing {self.name} failed: "),
                                outcome.output)
                self.assertIn(reason, outcome.output)
                self.assertEqual(authority.requests, 1)
                self.assertFalse(dist.exists())

    def test_other_forms_of_the_settings_sign_too(self):
        password_file = self.work / "password.txt"
        password_file.write_text(self.signer.password + "\n")
        # A pipe, as from <(pass show ...): it gives the password once only.
        fifo = self.work / "password.fifo"
        os.mkfifo(fifo)
        pem = {"UNINSTALLER_SIGN_CERTS": str(self.signer.cert),
               "UNINSTALLER_SIGN_KEY": str(self.signer.key)}
        p12 = {"UNINSTALLER_SIGN_PKCS12": str(self.signer.p12)}
        cases = [
            ("PEM chain and encrypted key, password in a file",
             {**pem, "UNINSTALLER_SIGN_PASSWORD_FILE": str(password_file)}),
            ("PEM chain and encrypted key, password in the environment",
             {**pem, "UNINSTALLER_SIGN_PASSWORD_ENV": sf.PASSWORD_VARIABLE,
              sf.PASSWORD_VARIABLE: self.signer.password}),
            ("PKCS#12, password in a file", {**p12, "UNINSTALLER_SIGN_PASSWORD_FILE": str(password_file)}),
            ("PKCS#12, password from a pipe", {**p12, "UNINSTALLER_SIGN_PASSWORD_FILE": str(fifo)}),
            ("PKCS#12 with the older encryption",
             {**self.signer.pkcs12_settings(),
              "UNINSTALLER_SIGN_PKCS12": str(self.signer.legacy_p12)}),
        ]
        for case, settings in cases:
            with self.subTest(case=case):
                if "pipe" in case:
                    threading.Thread(target=fifo.write_text, args=(self.signer.password + "\n",),
                                     daemon=True).start()
                dist = pathlib.Path(tempfile.mkdtemp(dir=self.work)) / "dist"
                # Both nets where the password is in the environment, in either form.
                in_environment = sf.PASSWORD_VARIABLE in settings
                outcome, watch = self.package(dist, settings, poll=in_environment)
                self.assertEqual(outcome.code, 0, outcome.output)
                self.assertTrue({"openssl", "osslsigncode"} <= watch.names_started(),
                                watch.names_started())
                accepted = sf.verify(dist / self.name, self.signer.cert)
                self.assertEqual(accepted.code, 0, accepted.output)
        # A writer still waiting on the pipe (when it was never read) gives up.
        try:
            os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
        except OSError:
            pass

    def test_the_signers_own_message_is_shown_when_it_fails(self):
        # osslsigncode before 2.9 writes its errors to standard output.
        shims = sf.stand_in(self.work / "shims", "osslsigncode",
                            'if [ "$1" = sign ]; then\n'
                            '  echo "Failed to read key or certificates"; echo Failed; exit 1\n'
                            'fi\nexec "$REAL" "$@"')
        outcome, _ = self.package(self.dist, self.signer.pkcs12_settings(), shims)
        self.assertNotEqual(outcome.code, 0)
        self.assertEqual(outcome.output.splitlines(),
                         [f"release: signing {self.name} failed: Failed to read key or "
                          "certificates"])
        self.assertFalse(self.dist.exists())

    def test_the_detection_scripts_are_signed_and_still_run_as_their_lines(self):
        outcome, _ = self.package(self.dist, self.signer.pkcs12_settings())
        self.assertEqual(outcome.code, 0, outcome.output)
        release = (self.dist / "RELEASE.txt").read_text(encoding="utf-8").splitlines()
        for name in SCRIPTS:
            with self.subTest(script=name):
                signed = self.dist / name
                page = self.page_script(name)
                unsigned = page.replace("\n", "\r\n").encode("ascii") + b"\r\n"
                accepted = sf.verify(signed, self.signer.cert)
                self.assertEqual(accepted.code, 0, accepted.output)
                self.assertIn("Subject: /C=DE/O=Throwaway Test Org, Ltd/CN=Throwaway Test Signer",
                              accepted.output)
                self.assertNotEqual(sf.verify(signed, self.other.cert).code, 0)
                # The page's lines, byte for byte, then the signature block and nothing else:
                # the script the agents run is still the three lines the page explains.
                data = signed.read_bytes()
                self.assertTrue(data.startswith(unsigned), data[:200])
                script = deploy_model.parse_script(data.decode("ascii"))
                self.assertEqual(script.lines(), page.splitlines())
                self.assertTrue(script.signature.startswith(deploy_model.SIGNATURE_BEGIN))
                self.assertEqual(sf.without_signature(signed, self.work, signed.suffix), unsigned)
                self.assertIn(f"{name} without its signature, SHA-256: "
                              f"{hashlib.sha256(unsigned).hexdigest()}", release)
        # A script changed after signing no longer verifies: what a client's check refuses.
        changed = self.work / "changed.ps1"
        changed.write_bytes((self.dist / "ZentrovaDetect.ps1").read_bytes()
                            .replace(b"/removed", b"/detect"))
        self.assertNotEqual(sf.verify(changed, self.signer.cert).code, 0)

    def test_without_settings_the_exe_is_unsigned_and_says_so_once(self):
        outcome, _ = self.package(self.dist, {})
        self.assertEqual(outcome.code, 0, outcome.output)
        self.assertEqual(len(outcome.output.splitlines()), 1, outcome.output)
        self.assertIn("UNSIGNED", outcome.output)
        self.assertEqual((self.dist / self.name).read_bytes(), self.exe_bytes)
        # The scripts ship unsigned, as the page gives them, with Windows line ends.
        for name in SCRIPTS:
            self.assertEqual((self.dist / name).read_bytes(),
                             self.page_script(name).replace("\n", "\r\n").encode() + b"\r\n")
        self.assert_checksums_hold()
        self.assertIn("signature:   none", (self.dist / "RELEASE.txt").read_text(encoding="utf-8"))

    def test_settings_that_do_not_work_fail_in_one_line_and_leave_the_folder(self):
        good = self.signer.pkcs12_settings()
        expired_cert, expired_key = sf.dated_certificate(self.work / "expired")
        future_cert, future_key = sf.dated_certificate(self.work / "future", "20900101000000Z",
                                                       "20910101000000Z")
        password_env = {"UNINSTALLER_SIGN_PASSWORD_ENV": sf.PASSWORD_VARIABLE}
        cases = [
            ("wrong password", {**good, sf.PASSWORD_VARIABLE: "x" + self.signer.password},
             "the password does not open"),
            ("key of another certificate",
             {"UNINSTALLER_SIGN_CERTS": str(self.signer.cert),
              "UNINSTALLER_SIGN_KEY": str(self.other.key),
              **password_env, sf.PASSWORD_VARIABLE: self.other.password},
             "does not match the certificate"),
            ("missing PKCS#12 file",
             {**good, "UNINSTALLER_SIGN_PKCS12": str(self.work / "absent.p12")},
             "UNINSTALLER_SIGN_PKCS12 names a file that does not exist"),
            ("certificate given as the PKCS#12 file",
             {**good, "UNINSTALLER_SIGN_PKCS12": str(self.signer.cert)},
             "is not a PKCS#12 file that openssl can read"),
            ("missing password file",
             {"UNINSTALLER_SIGN_PKCS12": str(self.signer.p12),
              "UNINSTALLER_SIGN_PASSWORD_FILE": str(self.work / "absent.txt")},
             "UNINSTALLER_SIGN_PASSWORD_FILE names a file that does not exist"),
            ("password variable not set", {"UNINSTALLER_SIGN_PKCS12": str(self.signer.p12),
                                           **password_env},
             f"names {sf.PASSWORD_VARIABLE}, which is not set"),
            ("expired certificate", {"UNINSTALLER_SIGN_CERTS": str(expired_cert),
                                     "UNINSTALLER_SIGN_KEY": str(expired_key)},
             "expired on Jan  2 00:00:00 2000 GMT"),
            # It would sign, and the signature would then fail verify.
            ("certificate not yet valid", {"UNINSTALLER_SIGN_CERTS": str(future_cert),
                                           "UNINSTALLER_SIGN_KEY": str(future_key)},
             "is not valid before Jan  1 00:00:00 2090 GMT"),
            ("password but no certificate", {**password_env,
                                             sf.PASSWORD_VARIABLE: self.signer.password},
             "signing settings without a certificate"),
            # Nothing listens on the discard port: no timestamp, so no release. The signer's own
            # message names the server it could not reach, as no other failure of it would.
            ("timestamp server unreachable",
             {**good, "UNINSTALLER_SIGN_TIMESTAMP_URL": "http://127.0.0.1:9/"},
             (f"release: signing {self.name} failed: ", "http://127.0.0.1:9/")),
        ]
        previous = {self.name: b"previous exe", "SHA256SUMS": b"previous sums",
                    "RELEASE.txt": b"previous release"}
        for case, settings, reason in cases:
            for before in ("absent", "a previous release"):
                with self.subTest(case=case, dist=before):
                    work = pathlib.Path(tempfile.mkdtemp(dir=self.work))
                    dist = work / "dist"
                    if before != "absent":
                        dist.mkdir()
                        for name, data in previous.items():
                            (dist / name).write_bytes(data)
                    outcome, _ = self.package(dist, settings)
                    self.assertNotEqual(outcome.code, 0, outcome.output)
                    lines = outcome.output.splitlines()
                    self.assertEqual(len(lines), 1, outcome.output)
                    self.assertTrue(lines[0].startswith("release: "), lines[0])
                    for part in (reason,) if isinstance(reason, str) else reason:
                        self.assertIn(part, lines[0])
                    if before == "absent":
                        self.assertEqual(os.listdir(work), [])
                    else:
                        self.assertEqual(os.listdir(work), ["dist"])
                        self.assertEqual({p.name: p.read_bytes() for p in dist.iterdir()}, previous)

    def test_signing_again_changes_only_the_signing_time(self):
        """Two signings of the same exe with the same certificate: identical at the same signing
        time; at another, different only in the signing-time attribute, the signature value
        over it, and the PE checksum over the whole file."""
        first, later = 1700000000, 1700003600

        def signed_at(epoch: int) -> bytes:
            dist = pathlib.Path(tempfile.mkdtemp(dir=self.work)) / "dist"
            outcome, _ = self.package(dist, {**self.signer.pkcs12_settings(),
                                              "SOURCE_DATE_EPOCH": str(epoch)})
            self.assertEqual(outcome.code, 0, outcome.output)
            return (dist / self.name).read_bytes()

        a, b, c = signed_at(first), signed_at(first), signed_at(later)
        self.assertEqual(a, b)
        self.assertEqual(len(a), len(c))

        checksum, table, _ = certificate_table(a)
        self.assertEqual(certificate_table(c)[1:], certificate_table(a)[1:])
        blank = bytes(4)
        self.assertEqual(a[:checksum] + blank + a[checksum + 4:table + 8],
                         c[:checksum] + blank + c[checksum + 4:table + 8])

        lines_a, lines_c = pkcs7_lines(a, self.work), pkcs7_lines(c, self.work)
        self.assertEqual(len(lines_a), len(lines_c))
        changed = [i for i, (x, y) in enumerate(zip(lines_a, lines_c)) if x != y]
        utc = [datetime.datetime.fromtimestamp(t, datetime.timezone.utc).strftime("%y%m%d%H%M%SZ")
               for t in (first, later)]
        self.assertEqual(len(changed), 2, "\n".join(f"{lines_a[i]}\n{lines_c[i]}" for i in changed))
        time_line, signature_line = changed
        self.assertTrue(lines_a[time_line].endswith(f"UTCTIME           :{utc[0]}"), lines_a[time_line])
        self.assertTrue(lines_c[time_line].endswith(f"UTCTIME           :{utc[1]}"), lines_c[time_line])
        # The signature value is the last element of the structure.
        self.assertEqual(signature_line, len(lines_a) - 1)
        self.assertIn("OCTET STRING", lines_a[signature_line])


class WineTestWithoutWine(unittest.TestCase):
    def test_signed_exe_test_is_skipped_where_no_wine_is_set_up(self):
        # A plain "ctest -R release" on a host that runs only the twin has no test prefix.
        env = {k: v for k, v in os.environ.items() if k not in ("WINE", "UNINSTALLER_SKIP_WINE")}
        result = sf.run([sys.executable, pathlib.Path(__file__).with_name("test_signed_e2e.py"), EXE,
                         CHECK], env)
        self.assertEqual(result.returncode, 77, result.stdout)
        self.assertIn("skipped: WINE is not set", result.stdout)


if __name__ == "__main__":
    EXE, CHECK = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
