"""The release: builds the shipped programs (preset "windows": the uninstaller and the check
program beside it) from the commit checked out, in a fresh folder, and writes the release folder
with both, signed when signing settings are given, their SHA256SUMS and RELEASE.txt
(docs/releasing.md). Beside them go the deployment's detection scripts, as docs/deploying.md
gives them, signed with the same certificate: Configuration Manager's clients run only signed
scripts by default. The version is the one line of VERSION, which both programs' version blocks
hold too; a commit tagged v<another version> is refused.

    scripts/release.sh [--dist FOLDER]     default: dist/ at the top of the source tree

Signing settings come from the environment, never from arguments, so nothing secret reaches the
process list. The password is read once, taken out of this process's environment before anything
is started, and reaches openssl and osslsigncode on standard input only. Every refusal is one
line on standard error starting "release:", and comes before the build wherever it can be known
then. The release folder is put in place only once everything in it is complete: a failure
leaves it absent or as it was.

The tests also call this with --package EXE [--package EXE...] --commit TEXT --compiler TEXT:
the release folder from programs already built, without the build.
"""

import argparse
import dataclasses
import datetime
import hashlib
import json
import os
import pathlib
import re
import shutil
import stat
import subprocess
import sys
import tempfile

from uninstaller_tools import artefacts

try:
    from uninstaller_tools import footprint
except ImportError:  # pefile is missing; check_tools() says so
    footprint = None

SOURCE = pathlib.Path(__file__).resolve().parents[2]
INSTALL = "scripts/install-deps.sh (as root)"

PKCS12 = "UNINSTALLER_SIGN_PKCS12"
CERTS = "UNINSTALLER_SIGN_CERTS"
KEY = "UNINSTALLER_SIGN_KEY"
PASSWORD_ENV = "UNINSTALLER_SIGN_PASSWORD_ENV"
PASSWORD_FILE = "UNINSTALLER_SIGN_PASSWORD_FILE"
TIMESTAMP_URL = "UNINSTALLER_SIGN_TIMESTAMP_URL"
SETTINGS = (PKCS12, CERTS, KEY, PASSWORD_ENV, PASSWORD_FILE, TIMESTAMP_URL)


@dataclasses.dataclass(frozen=True)
class Rule:
    """When any of `when` is set: all of `needs_all`, at least one of `needs_any`, and none of
    `excludes` must be set too; otherwise the release stops with `message`."""
    when: tuple[str, ...]
    message: str
    needs_all: tuple[str, ...] = ()
    needs_any: tuple[str, ...] = ()
    excludes: tuple[str, ...] = ()


# Which settings go together. The first rule that fails is the one reported.
RULES = (
    Rule((PKCS12,), f"set {PKCS12} or {CERTS} and _KEY, not both", excludes=(CERTS, KEY)),
    Rule((CERTS, KEY), f"{CERTS} and {KEY} go together", needs_all=(CERTS, KEY)),
    # A half-configured signer must not quietly give an unsigned release.
    Rule((PASSWORD_ENV, PASSWORD_FILE, TIMESTAMP_URL),
         f"signing settings without a certificate: set {PKCS12} or {CERTS} and _KEY",
         needs_any=(PKCS12, CERTS)),
    Rule((PASSWORD_ENV,), f"set {PASSWORD_ENV} or {PASSWORD_FILE}, not both",
         excludes=(PASSWORD_FILE,)),
    Rule((PKCS12,), f"a PKCS#12 file needs its password: set {PASSWORD_ENV} or {PASSWORD_FILE}",
         needs_any=(PASSWORD_ENV, PASSWORD_FILE)),
)

# Tools the release starts, and the oldest version of each that does what it asks of it:
# osslsigncode before 2.9 has no "-readpass -", so it could not get the password on its input.
BUILD_TOOLS = ("git", "tar", "cmake", "ninja", "i686-w64-mingw32-g++")
SIGNING_TOOLS = ("openssl", "osslsigncode")
OLDEST = {"osslsigncode": (2, 9)}
# Lines of OpenSSL's error stack ("40B7...:error:..."): they repeat a tool's own message in
# OpenSSL's internal terms.
ERROR_STACK = re.compile(r"^[0-9A-F]{8,}:error:")
# The one thing the stack says that the tool does not: how an HTTP server (a timestamp server)
# answered. OpenSSL 3.0 (Debian 12) names the HTTP status of an error; OpenSSL 3.5 (Debian 13)
# looks at the content type first and names only that, so an error page reads as its type.
HTTP_ANSWER = re.compile(r":received error:.*:code=(\d+), reason=(.*)$")
HTTP_CONTENT_TYPE = re.compile(r":unexpected content type:.*:expected=([^,]+), actual=(.*)$")
HTTP_NO_CONTENT_TYPE = re.compile(r":missing content type:.*:expected=(.*)$")

# The shipped programs: the build target (as artefacts.txt names it) and the rules its footprint
# keeps (the key of footprint.PROGRAMS).
PROGRAMS = (("uninstaller", "uninstaller"), ("plugin_check_exe", "check"))


# The PowerShell scripts of docs/deploying.md that ship beside the programs: the name of the
# page's "recipe:" block, and the file's name.
SCRIPTS = (("detection script", "ZentrovaDetect.ps1"),
           ("former folder detection script", "ZentrovaFormerDetect.ps1"))
RECIPE_PAGE = "docs/deploying.md"


class Refusal(Exception):
    """Stops the release; its text is the one line the user sees."""


def read_version(tree: pathlib.Path) -> str:
    """The version in the tree's VERSION file: four numbers, as cmake/version.cmake reads it."""
    try:
        text = (tree / "VERSION").read_text(encoding="ascii").strip()
    except (OSError, UnicodeDecodeError) as error:
        raise Refusal(f"cannot read {tree / 'VERSION'}: {error}") from None
    parts = text.split(".")
    if len(parts) != 4 or not all(re.fullmatch(r"0|[1-9][0-9]{0,4}", part) and
                                  int(part) <= 65535 for part in parts):
        raise Refusal(f"{tree / 'VERSION'} must hold one line of four numbers, such as 1.0.0.0; "
                      f"it holds {text!r}")
    return text


def check_tag(version: str) -> None:
    """A commit tagged v<number>... is a release of that version: VERSION must say the same, and
    no such tag may name another one (a commit without one is released all the same)."""
    others = [tag for tag in git("tag", "--points-at", "HEAD").split()
              if re.fullmatch(r"v[0-9].*", tag) and tag != f"v{version}"]
    if others:
        raise Refusal(f"the commit is tagged {', '.join(others)}, but VERSION holds {version}: "
                      f"tag it v{version}, or raise VERSION to the tag's version")


def set_settings(env) -> dict[str, str]:
    return {name: env[name] for name in SETTINGS if env.get(name)}


def check_rules(settings: dict[str, str]) -> None:
    for rule in RULES:
        if not any(name in settings for name in rule.when):
            continue
        if (any(name not in settings for name in rule.needs_all)
                or (rule.needs_any and not any(name in settings for name in rule.needs_any))
                or any(name in settings for name in rule.excludes)):
            raise Refusal(rule.message)


def read_password(settings: dict[str, str]) -> str | None:
    """The password, read once: from the environment variable named, which leaves this process's
    environment here, so nothing started later inherits it; or from the first line of a file,
    which may be a pipe (<(pass show ...), a FIFO) and so can be read only once."""
    if PASSWORD_ENV in settings:
        name = settings[PASSWORD_ENV]
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
            raise Refusal(f"{PASSWORD_ENV} must be the name of an environment variable")
        password = os.environ.pop(name, None)
        if password is None:
            raise Refusal(f"{PASSWORD_ENV} names {name}, which is not set")
        return password
    if PASSWORD_FILE in settings:
        path = settings[PASSWORD_FILE]
        try:
            with open(path, "rb") as file:
                kind = os.fstat(file.fileno()).st_mode
                if not (stat.S_ISREG(kind) or stat.S_ISFIFO(kind)):
                    raise Refusal(f"{PASSWORD_FILE} names neither a file nor a pipe: {path}")
                first = file.readline()
        except FileNotFoundError:
            raise Refusal(f"{PASSWORD_FILE} names a file that does not exist: {path}") from None
        except OSError as error:
            raise Refusal(f"{PASSWORD_FILE} names a file that cannot be read: {path} "
                          f"({error.strerror})") from None
        password = first.decode("utf-8", "surrogateescape").rstrip("\n").rstrip("\r")
        if not password:
            raise Refusal(f"the password file {path} is empty")
        return password
    return None


def tool_version(tool: str) -> tuple[int, ...] | None:
    result = subprocess.run([tool, "--version"], stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, errors="replace")
    found = re.search(r"(\d+)\.(\d+)", (result.stdout + result.stderr).split("\n", 1)[0])
    return (int(found[1]), int(found[2])) if found else None


def check_tools(tools) -> None:
    """Checks that each tool is there and new enough; installing them is install-deps.sh's job,
    not the release's."""
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if footprint is None:
        missing.append("python3-pefile")
    if missing:
        raise Refusal(f"not installed: {', '.join(missing)}; {INSTALL} installs "
                      f"{'it' if len(missing) == 1 else 'them'}")
    for tool, oldest in OLDEST.items():
        if tool not in tools:
            continue
        version = tool_version(tool)
        if version is None or version < oldest:
            have = "of unknown version" if version is None else ".".join(map(str, version))
            raise Refusal(f"{tool} {have} is too old, {'.'.join(map(str, oldest))} or later is "
                          f"needed; {INSTALL} installs it")


def reason(*outputs: str) -> str:
    """The first line of a tool's output that says something, looked for in each output in turn
    (some tools write their errors to standard output)."""
    for output in outputs:
        for line in output.splitlines():
            if line.strip() and not ERROR_STACK.match(line):
                return line.strip()
    return ""


def signing_reason(stderr: str, stdout: str) -> str:
    """Why osslsigncode failed, in its own words, and with what a timestamp server answered: the
    status text of a refusal (the line after "Timestamping failed: status N"), or the HTTP status
    and reason of an error, or where the OpenSSL in use names no status, the content type of the
    answer (which only OpenSSL's error stack gives)."""
    why = reason(stderr, stdout)
    lines = [line.strip() for line in stderr.splitlines()]
    if why.startswith("Timestamping failed: status") and why in lines:
        following = lines[lines.index(why) + 1:lines.index(why) + 2]
        if following and following[0]:
            why += f" ({following[0]})"
    for line in lines:
        answer = HTTP_ANSWER.search(line)
        if answer:
            why += f" (the server answered HTTP {answer[1]} {answer[2].strip()})"
            break
        answer = HTTP_CONTENT_TYPE.search(line)
        if answer:
            why += (f" (the server answered {answer[2].strip()}, not {answer[1].strip()}: an "
                    "error page, not a timestamp)")
            break
        answer = HTTP_NO_CONTENT_TYPE.search(line)
        if answer:
            why += (f" (the server answered without a content type, not {answer[1].strip()}: "
                    "not a timestamp)")
            break
    return why


def run(command, stdin_text: str | None = None, cwd=None) -> subprocess.CompletedProcess:
    return subprocess.run([str(part) for part in command], cwd=cwd, capture_output=True,
                          input=(stdin_text or "").encode("utf-8", "surrogateescape"))


def text(result: subprocess.CompletedProcess) -> str:
    return result.stdout.decode("utf-8", "replace")


# --- Certificate and key ---------------------------------------------------------------------

@dataclasses.dataclass
class Signer:
    source: str                 # the PKCS#12 file or the PEM chain, for messages
    subject: str                # as "osslsigncode verify" prints it: /C=DE/O=.../CN=...
    fingerprint: str
    sign_args: list[str]


def read_date(openssl_date: str) -> datetime.datetime:
    """A date as openssl prints it: "Jan  2 00:00:00 2000 GMT"."""
    return datetime.datetime.strptime(openssl_date, "%b %d %H:%M:%S %Y %Z").replace(
        tzinfo=datetime.timezone.utc)


def certificate_field(signer_pem: bytes, *options: str) -> str:
    result = subprocess.run(["openssl", "x509", "-noout", *options], input=signer_pem,
                            capture_output=True)
    return result.stdout.decode("utf-8", "replace").strip().split("=", 1)[1]


def check_signer(settings: dict[str, str], password: str | None) -> Signer | None:
    """Reads the certificate and key before anything is built or signed, so that each fault gets
    a reason of its own. The private key goes from one openssl to the next through this process
    only, never through a file."""
    if PKCS12 not in settings and CERTS not in settings:
        return None
    given = password + "\n" if password is not None else None
    if PKCS12 in settings:
        p12 = settings[PKCS12]
        need_file(p12, PKCS12)
        legacy: list[str] = []

        def read_p12(*options):
            return run(["openssl", "pkcs12", *legacy, "-in", p12, "-passin", "stdin", *options], given)

        certificate = read_p12("-nokeys", "-clcerts")
        if certificate.returncode != 0:
            error = certificate.stderr.decode("utf-8", "replace")
            if re.search(r"mac verify|invalid password", error, re.I):
                raise Refusal(f"the password does not open {p12}")
            # Older exports encrypt with ciphers (RC2) that OpenSSL 3 keeps only in its legacy
            # provider, which osslsigncode loads as well.
            legacy = ["-legacy"]
            certificate = read_p12("-nokeys", "-clcerts")
            if certificate.returncode != 0:
                why = reason(certificate.stderr.decode("utf-8", "replace"))
                raise Refusal(f"{p12} is not a PKCS#12 file that openssl can read"
                              + (f" ({why})" if why else ""))
        if b"BEGIN CERTIFICATE" not in certificate.stdout:
            raise Refusal(f"{p12} holds no certificate for its key")
        key = read_p12("-nocerts", "-nodes")
        key_public = subprocess.run(["openssl", "pkey", "-pubout"], input=key.stdout,
                                    capture_output=True)
        del key
        if key_public.returncode != 0:
            raise Refusal(f"{p12} holds no private key that openssl can read")
        source, signer_pem = p12, certificate.stdout
        sign_args = ["-pkcs12", p12]
    else:
        certs, key_file = settings[CERTS], settings[KEY]
        need_file(certs, CERTS)
        need_file(key_file, KEY)
        certificate = run(["openssl", "x509", "-in", certs])
        if certificate.returncode != 0:
            raise Refusal(f"{certs} does not begin with a PEM certificate")
        # Without a password, an empty one, so that openssl never stops to ask for one.
        key_public = run(["openssl", "pkey", "-in", key_file, "-pubout", "-passin",
                          "stdin" if given else "pass:"], given)
        if key_public.returncode != 0:
            raise Refusal(f"cannot read the private key {key_file}: " + (
                "wrong password, or not a PEM key" if given else
                f"not a PEM key, or it needs a password ({PASSWORD_ENV} or _FILE)"))
        source, signer_pem = certs, certificate.stdout
        sign_args = ["-certs", certs, "-key", key_file]

    certificate_public = subprocess.run(["openssl", "x509", "-noout", "-pubkey"], input=signer_pem,
                                        capture_output=True)
    if certificate_public.stdout != key_public.stdout:
        raise Refusal(f"the private key does not match the certificate in {source}")
    now = datetime.datetime.now(datetime.timezone.utc)
    not_before = certificate_field(signer_pem, "-startdate")
    not_after = certificate_field(signer_pem, "-enddate")
    if read_date(not_after) <= now:
        raise Refusal(f"the certificate in {source} expired on {not_after}")
    # Signed now, it would not verify: Windows and osslsigncode hold the signing time against it.
    if read_date(not_before) > now:
        raise Refusal(f"the certificate in {source} is not valid before {not_before}")
    return Signer(source=source,
                  # The old one-line form, which is the one osslsigncode verify prints.
                  subject=certificate_field(signer_pem, "-subject", "-nameopt", "compat"),
                  fingerprint=certificate_field(signer_pem, "-fingerprint", "-sha256"),
                  sign_args=sign_args)


def need_file(path: str, setting: str) -> None:
    if not os.path.exists(path):
        raise Refusal(f"{setting} names a file that does not exist: {path}")
    if not os.path.isfile(path) or not os.access(path, os.R_OK):
        raise Refusal(f"{setting} names a file that cannot be read: {path}")


# --- The release folder ----------------------------------------------------------------------

def read_scripts(tree: pathlib.Path) -> dict[str, bytes]:
    """The detection scripts of the tree's deploying.md, by file name, as a Windows editor saves
    them: ASCII, each line ended with CR LF."""
    text = (tree / RECIPE_PAGE).read_text(encoding="utf-8")
    scripts = {}
    for block, name in SCRIPTS:
        found = re.search(r"<!-- recipe: " + re.escape(block) + r" -->\n\s*```powershell\n(.*?)\n\s*```",
                          text, re.S)
        if not found:
            raise Refusal(f'{RECIPE_PAGE} has no "recipe: {block}" block for {name}')
        lines = found.group(1).splitlines()
        indent = len(lines[0]) - len(lines[0].lstrip())
        try:
            scripts[name] = "".join(line[indent:] + "\r\n" for line in lines).encode("ascii")
        except UnicodeEncodeError:
            raise Refusal(f"{name} in {RECIPE_PAGE} is not plain ASCII") from None
    return scripts


def check_dist(dist: pathlib.Path) -> None:
    if dist.exists() and not dist.is_dir():
        raise Refusal(f"{dist} is there and is not a folder")


def sha256(path: pathlib.Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def package(exes: list[pathlib.Path], dist: pathlib.Path, version: str, commit: str,
            compiler: str, signer: Signer | None, password: str | None,
            settings: dict[str, str], scripts: dict[str, bytes]) -> str:
    """Writes the release folder with the programs and the scripts given; answers the line that
    tells the user what it holds."""
    for exe in exes:
        if not exe.is_file():
            raise Refusal(f"no exe at {exe}")
    names = [exe.name for exe in exes]
    if len(set(names)) != len(names):
        raise Refusal(f"two programs of the same name: {', '.join(names)}")
    check_dist(dist)
    dist.parent.mkdir(parents=True, exist_ok=True)
    # Beside the release folder, so that putting it in place is a rename.
    stage = pathlib.Path(tempfile.mkdtemp(prefix=f".{dist.name}.new.", dir=dist.parent))
    try:
        stage.chmod(0o755)
        for exe in exes:
            if signer is None:
                shutil.copyfile(exe, stage / exe.name)
            else:
                sign(exe, stage / exe.name, signer, password, settings)
        with tempfile.TemporaryDirectory() as scratch:
            for name, text in scripts.items():
                # osslsigncode tells a script by its name's ending.
                unsigned = pathlib.Path(scratch) / name
                unsigned.write_bytes(text)
                if signer is None:
                    shutil.copyfile(unsigned, stage / name)
                else:
                    sign(unsigned, stage / name, signer, password, settings)
        everything = names + list(scripts)
        (stage / "SHA256SUMS").write_text(
            "".join(f"{sha256(stage / name)}  {name}\n" for name in everything), encoding="utf-8")
        lines = [*everything, f"version:     {version}", f"commit:      {commit}",
                 f"compiler:    {compiler}"]
        if signer is None:
            lines.append("signature:   none, the exe is not signed")
        else:
            tool = subprocess.run(["osslsigncode", "--version"], capture_output=True, text=True,
                                  errors="replace").stdout.split("\n", 1)[0].split(",")[0]
            url = settings.get(TIMESTAMP_URL)
            timestamp = f"timestamp from {url}" if url else "no timestamp"
            lines += [f"signature:   Authenticode, SHA-256 digest, by {tool}; {timestamp}",
                      f"certificate: {signer.subject}",
                      f"certificate SHA-256 fingerprint: {signer.fingerprint}"]
            lines += [f"{exe.name} without its signature, SHA-256: {sha256(exe)}" for exe in exes]
            lines += [f"{name} without its signature, SHA-256: {hashlib.sha256(text).hexdigest()}"
                      for name, text in scripts.items()]
        (stage / "RELEASE.txt").write_text("\n".join(lines) + "\n", encoding="utf-8")
        put_in_place(stage, dist)
    finally:
        shutil.rmtree(stage, ignore_errors=True)
    shipped = " and ".join(names) + (f" with {', '.join(scripts)}" if scripts else "")
    if signer is None:
        return f"{dist} holds version {version} of {shipped}, UNSIGNED"
    return (f"{dist} holds version {version} of {shipped} signed by "
            f"{signer.subject}, SHA256SUMS and RELEASE.txt")


def sign(exe: pathlib.Path, out: pathlib.Path, signer: Signer, password: str | None,
         settings: dict[str, str]) -> None:
    command = ["osslsigncode", "sign", "-h", "sha256", "-in", exe, "-out", out, *signer.sign_args]
    if password is not None:
        command += ["-readpass", "-"]
    if TIMESTAMP_URL in settings:
        command += ["-ts", settings[TIMESTAMP_URL]]
    if os.environ.get("SOURCE_DATE_EPOCH"):
        command += ["-time", os.environ["SOURCE_DATE_EPOCH"]]
    result = run(command, password + "\n" if password is not None else None)
    if result.returncode != 0:
        # osslsigncode 2.9 writes its errors to standard error, older ones to standard output.
        why = signing_reason(result.stderr.decode("utf-8", "replace"), text(result))
        raise Refusal(f"signing {exe.name} failed" + (f": {why}" if why else ""))
    # The signature is appended to the file and nothing else may change: removing it gives back
    # the built exe, byte for byte; a script's is a comment block after its own lines, which must
    # still run as they are.
    with tempfile.TemporaryDirectory() as scratch:
        unsigned = pathlib.Path(scratch) / ("unsigned" + exe.suffix)
        removed = run(["osslsigncode", "remove-signature", "-in", out, "-out", unsigned])
        if removed.returncode != 0 or unsigned.read_bytes() != exe.read_bytes():
            raise Refusal(f"signing changed {exe.name} beyond appending its signature")


def put_in_place(stage: pathlib.Path, dist: pathlib.Path) -> None:
    """Replaces dist with stage. A folder cannot be renamed over a folder that holds files, so the
    old one moves aside first and comes back if the new one cannot go in."""
    old = None
    if dist.exists():
        old = pathlib.Path(tempfile.mkdtemp(prefix=f".{dist.name}.old.", dir=dist.parent))
        os.replace(dist, old)
    try:
        os.replace(stage, dist)
    except OSError as error:
        if old is not None:
            os.replace(old, dist)
        raise Refusal(f"could not put the release in {dist} ({error.strerror})") from None
    if old is not None:
        shutil.rmtree(old, ignore_errors=True)


# --- The build -------------------------------------------------------------------------------

def git(*args: str) -> str:
    result = subprocess.run(["git", "-C", str(SOURCE), *args], capture_output=True, text=True)
    if result.returncode != 0:
        raise Refusal(f"git {args[0]} failed: {reason(result.stderr)}")
    return result.stdout


def check_tree(dist: pathlib.Path) -> None:
    probe = subprocess.run(["git", "-C", str(SOURCE), "rev-parse", "-q", "--verify", "HEAD"],
                           capture_output=True)
    if probe.returncode != 0:
        raise Refusal(f"{SOURCE} is not a git checkout with a commit")
    if git("status", "--porcelain"):
        raise Refusal("the source tree has uncommitted changes; commit or stash them "
                      "(a release names its commit)")
    # A release folder in the tree that git does not ignore would make the next release refuse
    # the tree as changed.
    if dist.is_relative_to(SOURCE) and dist != SOURCE:
        ignored = subprocess.run(["git", "-C", str(SOURCE), "check-ignore", "-q",
                                  str(dist.relative_to(SOURCE)) + "/"], capture_output=True)
        if ignored.returncode != 0:
            raise Refusal(f"{dist} is inside the source tree and not ignored by git; "
                          "write the release to dist/ or outside the tree")


def build(work: pathlib.Path) -> tuple[list[tuple[pathlib.Path, str]], str]:
    """Builds the shipped programs from an export of HEAD; answers each with the key of its
    footprint rules, and a description of the compiler."""
    src = work / "src"
    src.mkdir()
    archive = subprocess.Popen(["git", "-C", str(SOURCE), "archive", "--format=tar", "HEAD"],
                               stdout=subprocess.PIPE)
    extract = subprocess.run(["tar", "-x", "-C", str(src)], stdin=archive.stdout)
    archive.stdout.close()
    if archive.wait() != 0 or extract.returncode != 0:
        raise Refusal("could not export the commit")
    # CMake's file API names the compiler the toolchain file chose, once asked before configuring.
    query = src / "build" / "windows" / ".cmake" / "api" / "v1" / "query"
    query.mkdir(parents=True)
    (query / "toolchains-v1").touch()
    log = work / "build.log"
    with open(log, "wb") as out:
        for command in (["cmake", "--preset", "windows"],
                        ["cmake", "--build", "--preset", "windows", "--target",
                         *(target for target, _ in PROGRAMS), "-j", "2"]):
            if subprocess.run(command, cwd=src, stdin=subprocess.DEVNULL, stdout=out,
                              stderr=subprocess.STDOUT).returncode != 0:
                tail = log.read_text(encoding="utf-8", errors="replace").splitlines()[-20:]
                print("\n".join(tail), file=sys.stderr)
                raise Refusal("the build failed (its last lines are above)")
    folder = src / "build" / "windows"
    built = []
    for target, rules in PROGRAMS:
        try:
            exe = artefacts.path(folder, target)
        except LookupError as error:
            raise Refusal(f"cannot tell where the build put {target}: {error}") from None
        if not exe.is_file():
            raise Refusal(f"the build made no {target} at {exe}")
        built.append((exe, rules))
    return built, describe_compiler(folder)


# Besides the compiler, the packages whose files end up in the exe's bytes: the linker and the
# import libraries and start-up objects linked in. A rebuild that means to match needs all three.
LINKED_PACKAGES = ("binutils-mingw-w64-i686", "mingw-w64-i686-dev")


def describe_compiler(build_folder: pathlib.Path) -> str:
    """The C++ compiler's first --version line and the Debian package it came from; the linker's
    and the libraries' packages, and the system's release, where dpkg knows them."""
    reply = build_folder / ".cmake" / "api" / "v1" / "reply"
    path = None
    for index in sorted(reply.glob("index-*.json"))[-1:]:
        for item in json.loads(index.read_text())["objects"]:
            if item["kind"] == "toolchains":
                toolchains = json.loads((reply / item["jsonFile"]).read_text())["toolchains"]
                path = next((t["compiler"]["path"] for t in toolchains if t["language"] == "CXX"),
                            None)
    if not path or not os.access(path, os.X_OK):
        raise Refusal("cannot tell which compiler the build used")
    version = subprocess.run([path, "--version"], capture_output=True, text=True)
    description = version.stdout.split("\n", 1)[0]
    # Debian's compilers are reached through alternatives links: the package owns the target.
    for candidate in dict.fromkeys([path, os.path.realpath(path)]):
        owner = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if owner.returncode == 0:
            package = owner.stdout.split(":", 1)[0].split(",")[0].strip()
            return f"{description}, Debian package {package} {installed_version(package)}" + \
                "".join(f", {other} {installed_version(other)}" for other in LINKED_PACKAGES
                        if installed_version(other)) + built_on()
    return description


def installed_version(package: str) -> str:
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                          capture_output=True, text=True).stdout


def built_on() -> str:
    """", on <the system's release>", from /etc/os-release; nothing where it says nothing."""
    try:
        for line in pathlib.Path("/etc/os-release").read_text().splitlines():
            if line.startswith("PRETTY_NAME="):
                return ", on " + line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return ""


# --- The command -----------------------------------------------------------------------------

def main(argv: list[str]) -> int:
    os.umask(0o022)
    # The password leaves the environment before anything else happens.
    settings = set_settings(os.environ)
    try:
        check_rules(settings)
        password = read_password(settings)
        return release(argv, settings, password)
    except Refusal as refusal:
        print(f"release: {refusal}", file=sys.stderr)
        return 1


def release(argv: list[str], settings: dict[str, str], password: str | None) -> int:
    parser = argparse.ArgumentParser(prog="scripts/release.sh")
    parser.add_argument("--dist", metavar="FOLDER",
                        help="where the release goes (default: dist/ at the top of the tree)")
    parser.add_argument("--package", metavar="EXE", action="append", help=argparse.SUPPRESS)
    parser.add_argument("--commit", help=argparse.SUPPRESS)
    parser.add_argument("--compiler", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if os.environ.get("SOURCE_DATE_EPOCH") and not os.environ["SOURCE_DATE_EPOCH"].isdigit():
        raise Refusal("SOURCE_DATE_EPOCH is not a number of seconds")
    # A relative folder is the caller's, as with any other command.
    dist = pathlib.Path(os.path.abspath(args.dist)) if args.dist else SOURCE / "dist"
    signing = PKCS12 in settings or CERTS in settings
    tools = (SIGNING_TOOLS if signing else ()) + (() if args.package else BUILD_TOOLS)
    check_tools(tools)
    check_dist(dist)
    if args.package:
        signer = check_signer(settings, password)
        said = package([pathlib.Path(exe) for exe in args.package], dist, read_version(SOURCE),
                       args.commit, args.compiler, signer, password, settings,
                       read_scripts(SOURCE))
    else:
        check_tree(dist)
        # The tree is as committed, so its VERSION is the commit's.
        version = read_version(SOURCE)
        check_tag(version)
        signer = check_signer(settings, password)
        commit = git("log", "-1", "--format=%H (committed %cI)").strip()
        print(f"release: building {git('rev-parse', '--short', 'HEAD').strip()} in a fresh folder")
        with tempfile.TemporaryDirectory(prefix="release-") as work:
            built, compiler = build(pathlib.Path(work))
            # Nothing ships that the tests' footprint check would refuse, by the rules of the
            # commit built.
            lists = pathlib.Path(work) / "src" / "scripts" / "uninstaller_tools"
            for exe, rules in built:
                kind, allowed, _ = footprint.PROGRAMS[rules]
                faults = footprint.faults(exe, lists / allowed.name, kind)
                if faults:
                    raise Refusal(f"the built {exe.name} fails its footprint check: "
                                  f"{'; '.join(faults)}")
            said = package([exe for exe, _ in built], dist, version, commit, compiler, signer,
                           password, settings, read_scripts(pathlib.Path(work) / "src"))
    print(f"release: {said}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
