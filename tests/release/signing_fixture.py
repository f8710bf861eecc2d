"""Throwaway code-signing certificates made with openssl at test time, a time-stamping authority
on 127.0.0.1 made the same way, a way to run the release's packaging step
(scripts/release.sh --package, on programs already built) with signing settings, and a watch on
what the release hands every program it starts.

Nothing secret is committed: each certificate, its key and its random password are made anew in a
temporary folder and are gone with it. The password reaches openssl through the environment of
the command that makes the files, never its command line.
"""

import dataclasses
import fnmatch
import http.server
import os
import pathlib
import secrets
import shlex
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
        # Characters a shell or a parser of its own would stumble over, after a random part that
        # any of them would pass on unchanged (a leak through "sh -c" might carry that part only).
        self.random_part = secrets.token_urlsafe(14)
        self.password = self.random_part + "$\\!'\" %"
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

    def secret_parts(self) -> list[tuple[str, str]]:
        """The password and its random part, each with what to call it: for a ProcessWatch."""
        return [(f"the password of {self.name}", self.password),
                (f"the random part of the password of {self.name}", self.random_part)]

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


def package(exe: str | list[str], dist: pathlib.Path, settings: dict[str, str],
            first_on_path: pathlib.Path | None = None,
            watch: "ProcessWatch | None" = None) -> Outcome:
    """Runs the release's packaging step on one program or several with only the given settings
    (and the programs of first_on_path, if given, in place of those of the same name), through
    the watch if given; answers its exit code and everything it wrote."""
    exes = [exe] if isinstance(exe, str) else exe
    env = {k: v for k, v in os.environ.items() if k not in SETTINGS and k != PASSWORD_VARIABLE}
    env.update(settings)
    if first_on_path is not None:
        env["PATH"] = f"{first_on_path}:{env['PATH']}"
    packages = [part for exe in exes for part in ("--package", exe)]
    command = ["bash", RELEASE, *packages, "--dist", dist, "--commit", "test commit",
               "--compiler", "test compiler"]
    result = (watch.run if watch else run)(command, env)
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


def without_signature(exe: pathlib.Path, scratch: pathlib.Path, suffix: str = ".exe") -> bytes:
    # osslsigncode tells a script from a program by its name's ending.
    out = scratch / ("unsigned" + suffix)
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


@dataclasses.dataclass
class Started:
    """One program the command started by name, as its stand-in recorded it."""
    name: str
    argv: list[bytes]     # the real tool's arguments, its name first
    environ: bytes        # NUL-separated, as the program received it


class ProcessWatch:
    """Runs a command and keeps what every process it starts was given, to hold that against
    secrets (each given as (label, text), e.g. ("the password", ...)); the labels, never the
    secrets, name what was found where.

    Two nets. The first sees every program started by name: a stand-in for each program on the
    command's PATH, first on that PATH, records its arguments and its whole environment, then
    runs the real program. It misses nothing so started, however short its life. The second polls
    /proc for the processes descended from the command, for those started by absolute path (a
    compiler's own assembler, say); a short-lived one can end between two looks. The command's
    own process is not one of them: /proc shows its initial environment, which is what the caller
    gave it, whatever it removed since. Nor is a child while it is still a copy of it, between
    its fork and its exec: it has the same memory, initial environment included, until it runs a
    program of its own. An environment that cannot be read is a fault, not a process gone. The
    poll keeps one processor busy while the command runs: poll=False leaves it out where the
    command starts every program by name.

    unwatched: names (shell patterns) of programs that get no stand-in and are left to the poll,
    for a command that asks something of the program's own file, which a stand-in would answer
    instead (dpkg knows no stand-in)."""

    def __init__(self, *secrets: tuple[str, str], poll: bool = True, unwatched: tuple = ()):
        self.poll = poll
        self.unwatched = unwatched
        self.secrets = [(label, text.encode("utf-8")) for label, text in secrets]
        self.started: list[Started] = []
        self.seen: dict[int, str] = {}
        self.holders: set[str] = set()
        self.unreadable: dict[int, str] = {}
        self._done = threading.Event()

    def run(self, command: list, env: dict, cwd=None) -> subprocess.CompletedProcess:
        with tempfile.TemporaryDirectory(prefix="process-watch-") as scratch:
            records = pathlib.Path(scratch, "records")
            records.mkdir()
            stand_ins = make_stand_ins(pathlib.Path(scratch, "stand-ins"), env["PATH"], records,
                                       self.unwatched)
            # The command itself is the real program: the caller gave it what it holds.
            program = shutil.which(str(command[0]), path=env["PATH"]) or str(command[0])
            env = dict(env, PATH=f"{stand_ins}:{env['PATH']}")
            process = subprocess.Popen([program, *map(str, command[1:])], stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, text=True, env=env, cwd=cwd)
            poller = threading.Thread(target=self._poll, args=(process.pid,))
            if self.poll:
                poller.start()
            try:
                output, _ = process.communicate()
            finally:
                self._done.set()
                if self.poll:
                    poller.join()
            self.started = read_records(records)
        return subprocess.CompletedProcess(command, process.returncode, output)

    def names_started(self) -> set[str]:
        return {started.name for started in self.started}

    def faults(self) -> list[str]:
        """Each program given a secret, and each process whose environment could not be read."""
        found = []
        for started in self.started:
            for where, data in (("arguments", b"\0".join(started.argv)),
                                ("environment", started.environ)):
                found += [f"{started.name} (its {where} held {label})"
                          for label, secret in self.secrets if secret in data]
        found += sorted(self.holders)
        found += [f"{name} (pid {pid}): its environment could not be read"
                  for pid, name in sorted(self.unreadable.items())]
        return found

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
                # The auxiliary vector is written at each exec and copied at each fork: a child
                # with the command's own is a copy of it that has not yet run a program.
                own = pathlib.Path(f"/proc/{root}/auxv").read_bytes()
            except OSError:
                continue
            pending = list(children.get(root, []))
            while pending:
                pid = pending.pop()
                pending += children.get(pid, [])
                self._look_at(pid, own)

    def _look_at(self, pid: int, own: bytes) -> None:
        proc = pathlib.Path(f"/proc/{pid}")
        try:
            name = (proc / "comm").read_text().strip()
        except OSError:
            return  # gone already
        try:
            if (proc / "auxv").read_bytes() == own:
                return  # not yet its own program; looked at again once it is
            places = {"command line": (proc / "cmdline").read_bytes(),
                      "environment": (proc / "environ").read_bytes()}
        except (FileNotFoundError, ProcessLookupError):
            return  # gone already
        except OSError:
            if proc.exists():
                self.unreadable[pid] = name
            return
        self.seen[pid] = name
        for where, data in places.items():
            for label, secret in self.secrets:
                if secret in data:
                    self.holders.add(f"{name} (pid {pid}; its {where} held {label})")


def make_stand_ins(folder: pathlib.Path, path: str, records: pathlib.Path,
                   unwatched: tuple = ()) -> pathlib.Path:
    """A stand-in for each program on path (the first of each name, as a shell would find it)
    but those whose names match an unwatched pattern: a shell script that records its arguments
    and environment in the records folder, then runs the real program. It uses nothing but its
    shell's builtins and /bin/cat, by absolute path, so no stand-in ever starts another. A record
    it cannot write stops it: never an unwatched run."""
    folder.mkdir()
    for directory in path.split(":"):
        if not directory or not os.path.isdir(directory):
            continue
        for entry in os.scandir(directory):
            target = folder / entry.name
            if target.exists() or entry.is_dir() or not os.access(entry.path, os.X_OK) or \
                    any(fnmatch.fnmatchcase(entry.name, pattern) for pattern in unwatched):
                continue
            base = shlex.quote(f"{records}/{entry.name}")
            # A record of its own for each start (the same process id may come again), claimed
            # with noclobber; gone with the records folder, there is nowhere to claim one.
            target.write_text(
                "#!/bin/sh\n"
                "set -C\n"
                "n=0\n"
                f"while ! {{ true >{base}.$$.$n.argv; }} 2>/dev/null; do\n"
                f"  [ -d {shlex.quote(str(records))} ] ||\n"
                "    { echo \"stand-in: nowhere to record $0\" >&2; exit 126; }\n"
                "  n=$((n + 1))\n"
                "done\n"
                f"/bin/cat /proc/$$/cmdline >|{base}.$$.$n.argv &&\n"
                f"  /bin/cat /proc/$$/environ >|{base}.$$.$n.env ||\n"
                "  { echo \"stand-in: cannot record $0\" >&2; exit 126; }\n"
                f"exec {shlex.quote(entry.path)} \"$@\"\n")
            target.chmod(0o755)
    return folder


def read_records(records: pathlib.Path) -> list[Started]:
    started = []
    for argv_file in sorted(records.glob("*.argv")):
        name = argv_file.name.rsplit(".", 3)[0]
        # The stand-in's own command line: /bin/sh, the stand-in, then the arguments.
        argv = argv_file.read_bytes().split(b"\0")[2:-1]
        environ = argv_file.with_suffix(".env").read_bytes()
        started.append(Started(name, [name.encode("utf-8")] + argv, environ))
    return started
