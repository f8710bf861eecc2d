"""Throwaway code-signing certificates made with openssl at test time, a time-stamping authority
on 127.0.0.1 made the same way, and a way to run the release's packaging step
(scripts/release.sh --package, on programs already built) with signing settings.

Nothing secret is committed: each certificate, its key and its random password are made anew in a
temporary folder and are gone with it. The password reaches openssl through the environment of
the command that makes the files, never its command line.
"""

import dataclasses
import http.server
import os
import pathlib
import secrets
import shutil
import subprocess
import tempfile
import threading

from uninstaller_tools import release

SOURCE = pathlib.Path(__file__).resolve().parents[2]
RELEASE = SOURCE / "scripts" / "release.sh"
# The settings the release reads, and the signing time it takes from the environment: the tests
# start from none of them.
SETTINGS = release.SETTINGS + ("SOURCE_DATE_EPOCH",)
# The environment variable through which the tests hand the release the password.
PASSWORD_VARIABLE = "RELEASE_TEST_PASSWORD"


def run(command: list, env: dict | None = None, cwd=None) -> subprocess.CompletedProcess:
    """Runs a command; answers it with standard output and error together in .stdout."""
    return subprocess.run([str(part) for part in command], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, env=env, cwd=cwd)


def checked(command: list, env: dict | None = None, cwd=None) -> str:
    result = run(command, env, cwd)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, command))} failed: {result.stdout}")
    return result.stdout


class Signer:
    """A self-signed code-signing certificate (RSA 2048, valid two days) and its key: as a PEM
    certificate and an encrypted PEM key, and as one PKCS#12 file, all under a random password;
    also as a PKCS#12 file with the older encryption (RC2) of older exports. The subject is
    /CN=name unless given (in openssl's /C=../O=../CN=.. form)."""

    def __init__(self, folder: pathlib.Path, name: str, subject: str | None = None):
        self.name = name
        # Characters a shell or a parser of its own would stumble over.
        self.password = secrets.token_urlsafe(14) + "$\\!'\" %"
        stem = name.replace(" ", "-").lower()
        self.cert = folder / f"{stem}.crt.pem"
        self.key = folder / f"{stem}.key.pem"
        self.p12 = folder / f"{stem}.p12"
        self.legacy_p12 = folder / f"{stem}.legacy.p12"
        env = dict(os.environ, THROWAWAY_PASSWORD=self.password)
        checked(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "2", "-subj", subject or f"/CN={name}",
                 "-addext", "keyUsage=critical,digitalSignature",
                 "-addext", "extendedKeyUsage=codeSigning",
                 "-keyout", self.key, "-out", self.cert, "-passout", "env:THROWAWAY_PASSWORD"], env)
        checked(["openssl", "pkcs12", "-export", "-inkey", self.key, "-in", self.cert,
                 "-out", self.p12, "-passin", "env:THROWAWAY_PASSWORD",
                 "-passout", "env:THROWAWAY_PASSWORD"], env)
        checked(["openssl", "pkcs12", "-export", "-legacy", "-inkey", self.key, "-in", self.cert,
                 "-out", self.legacy_p12, "-passin", "env:THROWAWAY_PASSWORD",
                 "-passout", "env:THROWAWAY_PASSWORD"], env)
        fingerprint = checked(["openssl", "x509", "-in", self.cert, "-noout", "-fingerprint",
                               "-sha256"])
        self.fingerprint = fingerprint.strip().split("=", 1)[1]

    def pkcs12_settings(self) -> dict[str, str]:
        """Settings for signing with the PKCS#12 file, its password in an environment variable."""
        return {"UNINSTALLER_SIGN_PKCS12": str(self.p12),
                "UNINSTALLER_SIGN_PASSWORD_ENV": PASSWORD_VARIABLE,
                PASSWORD_VARIABLE: self.password}


def dated_certificate(folder: pathlib.Path, start: str = "20000101000000Z",
                      end: str = "20000102000000Z") -> tuple[pathlib.Path, pathlib.Path]:
    """A self-signed certificate valid from start to end (by default, it expired on 2 January
    2000), and its unencrypted PEM key: "openssl ca" is the one openssl command that takes any
    validity period."""
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "index.txt").write_text("")
    (folder / "serial").write_text("01\n")
    (folder / "ca.cnf").write_text("[ca]\ndefault_ca = expired\n"
                                   "[expired]\ndatabase = index.txt\nnew_certs_dir = .\n"
                                   "serial = serial\ndefault_md = sha256\npolicy = any\n"
                                   "[any]\ncommonName = supplied\n")
    checked(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Expired Signer",
             "-keyout", "key.pem", "-out", "request.csr"], cwd=folder)
    checked(["openssl", "ca", "-batch", "-selfsign", "-config", "ca.cnf", "-keyfile", "key.pem",
             "-in", "request.csr", "-out", "cert.pem",
             "-startdate", start, "-enddate", end], cwd=folder)
    return folder / "cert.pem", folder / "key.pem"


@dataclasses.dataclass
class Outcome:
    code: int
    output: str


def tool_shims(folder: pathlib.Path) -> pathlib.Path:
    """Stand-ins for openssl and osslsigncode that append their command line and environment to
    the file named by $SIGNING_TOOL_LOG, then run the real tool: what the process list and
    /proc would have shown of them."""
    folder.mkdir(parents=True, exist_ok=True)
    for tool in ("openssl", "osslsigncode"):
        real = shutil.which(tool)
        if real is None:
            raise RuntimeError(f"{tool} is not installed")
        shim = folder / tool
        shim.write_text("#!/bin/sh\n"
                        "{ printf 'argv:'; printf ' %s' \"$0\" \"$@\"; printf '\\n'; env; } "
                        ">>\"$SIGNING_TOOL_LOG\"\n"
                        f"exec '{real}' \"$@\"\n")
        shim.chmod(0o755)
    return folder


def package(exe: str | list[str], dist: pathlib.Path, settings: dict[str, str],
            shims: pathlib.Path | None = None, log: pathlib.Path | None = None) -> Outcome:
    """Runs the release's packaging step on one program or several with only the given settings;
    answers its exit code and everything it wrote."""
    exes = [exe] if isinstance(exe, str) else exe
    env = {k: v for k, v in os.environ.items() if k not in SETTINGS and k != PASSWORD_VARIABLE}
    env.update(settings)
    if shims is not None:
        env["PATH"] = f"{shims}:{env['PATH']}"
        env["SIGNING_TOOL_LOG"] = str(log)
    packages = [part for exe in exes for part in ("--package", exe)]
    result = run(["bash", RELEASE, *packages, "--dist", dist, "--commit", "test commit",
                  "--compiler", "test compiler"], env)
    return Outcome(result.returncode, result.stdout)


def verify(exe: pathlib.Path, cert: pathlib.Path, tsa_cert: pathlib.Path | None = None) -> Outcome:
    """osslsigncode's verdict on exe's signature, trusting cert alone (and tsa_cert alone for its
    timestamp, where given)."""
    tsa = ["-TSA-CAfile", tsa_cert] if tsa_cert is not None else []
    result = run(["osslsigncode", "verify", "-in", exe, "-CAfile", cert, *tsa])
    return Outcome(result.returncode, result.stdout)


class TimestampAuthority:
    """An RFC 3161 time-stamping authority on 127.0.0.1, for as long as the context lasts: a
    throwaway certificate for time stamping, and "openssl ts -reply" behind a small HTTP handler
    that answers each request. With refuse="http" it answers HTTP 500 instead, with
    refuse="status" a well-formed reply that rejects the request with a status text."""

    REJECTION = "unacceptable policy requested"

    def __init__(self, folder: pathlib.Path, refuse: str | None = None):
        self.folder = folder
        self.refuse = refuse
        folder.mkdir(parents=True, exist_ok=True)
        self.cert = folder / "tsa.crt.pem"
        key = folder / "tsa.key.pem"
        checked(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                 "-subj", "/CN=Throwaway Time Stamping Authority",
                 "-addext", "keyUsage=critical,digitalSignature",
                 "-addext", "extendedKeyUsage=critical,timeStamping",
                 "-keyout", key, "-out", self.cert])
        (folder / "serial").write_text("01\n")
        self.config = folder / "tsa.cnf"
        self.config.write_text(
            "[tsa]\ndefault_tsa = this\n[this]\n"
            f"serial = {folder / 'serial'}\nsigner_cert = {self.cert}\nsigner_key = {key}\n"
            "signer_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
            "digests = sha1, sha256, sha384, sha512\naccuracy = secs:1\n"
            "ess_cert_id_alg = sha256\n")
        # A TimeStampResp whose status is 2 (rejection), with a text and a failure bit.
        (folder / "rejection.cnf").write_text(
            "asn1 = SEQUENCE:response\n[response]\nstatus = SEQUENCE:status\n"
            "[status]\nvalue = INTEGER:2\ntexts = SEQUENCE:texts\n"
            "failure = FORMAT:BITLIST,BITSTRING:5\n"
            f"[texts]\ntext = UTF8:{self.REJECTION}\n")
        checked(["openssl", "asn1parse", "-genconf", folder / "rejection.cnf", "-noout",
                 "-out", folder / "rejection.der"])
        self.requests = 0
        authority = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                authority.requests += 1
                if authority.refuse == "http":
                    self.send_error(500, "Time stamping out of order")
                    return
                reply = authority.reply(query)
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def reply(self, query: bytes) -> bytes:
        if self.refuse == "status":
            return (self.folder / "rejection.der").read_bytes()
        with tempfile.TemporaryDirectory(dir=self.folder) as scratch:
            request, response = pathlib.Path(scratch, "request"), pathlib.Path(scratch, "response")
            request.write_bytes(query)
            checked(["openssl", "ts", "-reply", "-config", self.config, "-queryfile", request,
                     "-out", response])
            return response.read_bytes()

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def without_signature(exe: pathlib.Path, scratch: pathlib.Path) -> bytes:
    out = scratch / "unsigned.exe"
    checked(["osslsigncode", "remove-signature", "-in", exe, "-out", out])
    data = out.read_bytes()
    out.unlink()
    return data


def stand_in(folder: pathlib.Path, tool: str, script: str) -> pathlib.Path:
    """A shell script named tool in folder, to put first on PATH; $REAL in it is the real tool."""
    folder.mkdir(parents=True, exist_ok=True)
    real = shutil.which(tool)
    path = folder / tool
    path.write_text(f"#!/bin/sh\nREAL='{real}'\n{script}\n")
    path.chmod(0o755)
    return folder


def path_without(folder: pathlib.Path, *tools: str) -> str:
    """A PATH on which the given tools are missing: a folder of links to every other program on
    the current PATH."""
    folder.mkdir(parents=True, exist_ok=True)
    for directory in os.environ["PATH"].split(":"):
        if not os.path.isdir(directory):
            continue
        for entry in os.scandir(directory):
            link = folder / entry.name
            if entry.name not in tools and not link.exists() and os.access(entry.path, os.X_OK):
                link.symlink_to(entry.path)
    return str(folder)


class ProcessWatch:
    """Polls /proc while a command runs, and keeps which of the processes descended from it held
    a secret in their command line or environment. The command's own process is left out: /proc
    shows its initial environment, which is what the caller gave it, whatever it removed since.
    So is a child caught between its fork and its exec: until it runs its own program, it is a
    copy of the command's process, with the same command line and that same initial block."""

    def __init__(self, secret: str):
        self.secret = secret.encode("utf-8")
        self.seen: dict[int, str] = {}
        self.holders: dict[int, str] = {}
        self._done = threading.Event()

    def run(self, command: list, env: dict, cwd=None) -> subprocess.CompletedProcess:
        process = subprocess.Popen([str(part) for part in command], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, env=env, cwd=cwd)
        poller = threading.Thread(target=self._poll, args=(process.pid,))
        poller.start()
        output, _ = process.communicate()
        self._done.set()
        poller.join()
        return subprocess.CompletedProcess(command, process.returncode, output)

    def _poll(self, root: int) -> None:
        while not self._done.is_set():
            children: dict[int, list[int]] = {}
            for entry in os.scandir("/proc"):
                if entry.name.isdigit():
                    try:
                        stat = pathlib.Path(entry.path, "stat").read_text()
                    except OSError:
                        continue
                    parent = int(stat.rsplit(")", 1)[1].split()[1])
                    children.setdefault(parent, []).append(int(entry.name))
            try:
                own = pathlib.Path(f"/proc/{root}/cmdline").read_bytes()
            except OSError:
                continue
            pending = list(children.get(root, []))
            while pending:
                pid = pending.pop()
                pending += children.get(pid, [])
                self._look_at(pid, own)

    def _look_at(self, pid: int, own: bytes) -> None:
        try:
            name = pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
            places = {"command line": pathlib.Path(f"/proc/{pid}/cmdline").read_bytes(),
                      "environment": pathlib.Path(f"/proc/{pid}/environ").read_bytes()}
        except OSError:
            return  # gone already
        if places["command line"] == own:
            return  # not yet its own program; looked at again once it is
        self.seen[pid] = name
        for where, data in places.items():
            if self.secret in data:
                self.holders[pid] = f"{name} (its {where})"
