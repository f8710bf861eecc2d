"""Models of the agents of Microsoft Intune and Configuration Manager as they run a Win32 app (a
Configuration Manager "Script Installer" deployment type), written from their documentation: how
each reads a detection script, how each reads the command's exit code, and the order of one
cycle. The recipe test drives them with the command lines and the detection script of
docs/deploying.md run under Wine; the model decides what each tool would report.

Pages (Microsoft Learn; their sources are MicrosoftDocs/memdocs, SupportArticles-docs and
PowerShell-Docs):
- INTUNE_ADD: "Add, assign, and monitor a Win32 app in Microsoft Intune"
  (learn.microsoft.com/mem/intune/apps/apps-win32-add): detection rules, the custom detection
  script, return codes and retry, the re-offer of a required app that is not detected.
- INTUNE_FLOW: "Understanding the flow behind deployment, delivery, and processing of a Win32
  application through Intune" (learn.microsoft.com/troubleshoot/mem/intune/app-management/
  develop-deliver-working-win32-app-via-intune): detection, install, detection again, report.
- CM_APPS: "Create applications in Configuration Manager"
  (learn.microsoft.com/mem/configmgr/apps/deploy-use/create-applications): "About custom script
  detection methods" (the exit code, STDOUT and STDERR table), "Deployment type Return Codes"
  (the code types, Fast Retry, the Script Installer defaults), the 32-bit options.
- CM_TYPES: "How to Create Deployment Types in Configuration Manager", System Center 2012
  (technet.microsoft.com/library/gg682174): the detection "occurs before the application is
  installed, immediately after the application is installed, and at regular intervals
  afterwards".
- INTUNE_ASSIGN: "Assign apps to groups with Microsoft Intune"
  (learn.microsoft.com/mem/intune/apps/apps-deploy): "Uninstall: The app is uninstalled from
  devices in the selected groups if Intune has previously installed the application onto the
  device via an "Available for enrolled devices" or "Required" assignment using the same
  deployment"; one group holds one intent.
- CM_UNINSTALL: "Uninstall applications with Configuration Manager"
  (learn.microsoft.com/mem/configmgr/apps/deploy-use/uninstall-applications): "If the application
  is installed on the target device, Configuration Manager uninstalls it"; the install deployment
  is deleted first.
- CM_CLIENT: "About client settings in Configuration Manager"
  (learn.microsoft.com/mem/configmgr/core/clients/deploy/about-client-settings): "Schedule
  re-evaluation for deployments", every seven days by default; Computer Agent, "PowerShell
  execution policy": Bypass runs unsigned scripts, All Signed "runs scripts only if a trusted
  publisher has signed them"; "The default is All Signed"; an unsigned script that fails for it
  shows as error 0x87D00327, "Script is not signed".
- PS_SIGNING: "about_Signing" (learn.microsoft.com/powershell/module/microsoft.powershell.core/
  about/about_signing): a signature is a comment block at the end of the script, from
  "# SIG # Begin signature block" to "# SIG # End signature block".
- PS_TEST_PATH: "Test-Path" (learn.microsoft.com/powershell/module/microsoft.powershell.management/
  test-path): answers $true when the path is there and $false when it is not.
- PS_ERRORS: "about_Error_Handling" for Windows PowerShell 5.1
  (learn.microsoft.com/powershell/module/microsoft.powershell.core/about/about_error_handling):
  a command that does not exist is a statement-terminating error, which
  $ErrorActionPreference = 'SilentlyContinue' suppresses so that the script goes on at the next
  statement; $LASTEXITCODE holds the exit code of the last native program that ran.
- PS_KEYWORDS: "about_Language_Keywords" (learn.microsoft.com/powershell/module/
  microsoft.powershell.core/about/about_language_keywords), "exit": ends the script, with the
  exit code given.
"""

import dataclasses
import re
from typing import Callable, Protocol


@dataclasses.dataclass
class Ran:
    """How a program or script ended: its exit code, and what it wrote to each output."""
    code: int
    out: bytes
    err: bytes


# ---- Intune -------------------------------------------------------------------------------------

def intune_detected(ran: Ran) -> bool:
    """INTUNE_ADD, "Use a custom detection script": "The app will be detected when the script both
    returns a 0 value exit code and writes a string value to STDOUT"; a non-zero exit is "not
    installed", and no particular string is looked for. There is no third state."""
    return ran.code == 0 and ran.out != b""


# INTUNE_ADD, "Specify return codes": the entries added by default when the app is created (as
# the portal lists them), and the code types; any other code is a failure.
INTUNE_RETURN_CODES = {0: "success", 1707: "success", 3010: "soft reboot", 1641: "hard reboot",
                       1618: "retry"}
# INTUNE_ADD: "The retry return code agent will attempt to install the app three times. It will
# wait for five minutes between each attempt."
INTUNE_ATTEMPTS, INTUNE_RETRY_WAIT = 3, "5 minutes"
# INTUNE_ADD, "Detection rules": "If Intune detects that the app is not present on the device,
# Intune will offer the app again within approximately 24 hours. This will occur only for apps
# targeted with the required intent."
INTUNE_NEXT_CYCLE = "about 24 hours"


def intune_return_kind(code: int) -> str:
    return INTUNE_RETURN_CODES.get(code, "failed")


# ---- Configuration Manager ----------------------------------------------------------------------

def cm_detection_state(ran: Ran) -> str:
    """CM_APPS, "About custom script detection methods", its two tables: a non-zero exit is a
    failure and the state Unknown whatever the outputs; with exit 0, STDOUT not empty is
    Installed, STDOUT and STDERR empty is Not installed, and STDOUT empty with STDERR not empty
    is a failure, Unknown."""
    if ran.code != 0:
        return "unknown"
    if ran.out != b"":
        return "installed"
    return "unknown" if ran.err != b"" else "not installed"


# CM_APPS, "Default return codes", "Script Installer": 0, 1641, 3010 and 1618 only (1707 is a
# default of the Windows Installer type, not of this one); any other code is a failure.
CM_RETURN_CODES = {0: "success", 1641: "hard reboot", 3010: "soft reboot", 1618: "fast retry"}
# CM_APPS, "Fast Retry": "The client retries every two hours, for a total of 10 times."
CM_RETRIES, CM_RETRY_WAIT = 10, "2 hours"
# CM_CLIENT, "Schedule re-evaluation for deployments": "The default value is every seven days."
CM_NEXT_CYCLE = "7 days"


def cm_return_kind(code: int) -> str:
    return CM_RETURN_CODES.get(code, "failure")


# ---- One cycle ----------------------------------------------------------------------------------

class Machine(Protocol):
    """What an agent does on the machine: run the detection script, say who signed it (as the
    machine verifies the signature; None where it has none or it does not hold), run the
    deployment's command line (answering its exit code), and let time pass (the test may change the machine then,
    as a user closes the host application)."""

    def detect(self) -> Ran: ...

    def script_signer(self) -> str | None: ...

    def run_command(self) -> int: ...

    def wait(self, how_long: str) -> None: ...


@dataclasses.dataclass
class Outcome:
    """What the tool reports at the end of a cycle, whether that is "done" (the app installed, for
    an install; not installed, for an uninstall), and what the agent did on the way."""
    report: str
    done: bool
    events: list[str]
    commands_run: int


class _Agent:
    """One cycle's work on the machine, with what the agent saw and did."""

    def __init__(self, machine: Machine):
        self.machine = machine
        self.events: list[str] = []
        self.commands = 0

    def detect(self) -> Ran:
        ran = self.machine.detect()
        self.events.append(f"detection: exit {ran.code}, {len(ran.out)} bytes out, "
                           f"{len(ran.err)} bytes err")
        return ran

    def run(self, kind_of: Callable[[int], str], retry_kind: str, attempts: int,
            wait: str) -> tuple[int, str]:
        """Runs the command until its code is not the tool's "retry", or the attempts are used up;
        answers the last code and its kind."""
        for attempt in range(1, attempts + 1):
            self.commands += 1
            code = self.machine.run_command()
            kind = kind_of(code)
            self.events.append(f"command: exit {code} ({kind})")
            if kind != retry_kind or attempt == attempts:
                return code, kind
            self.events.append(f"wait {wait}")
            self.machine.wait(wait)
        raise AssertionError("no attempt")

    def outcome(self, report: str, done: bool) -> Outcome:
        return Outcome(report, done, self.events, self.commands)


def intune_cycle(machine: Machine, framing: str) -> Outcome:
    """One cycle of a required assignment, framing "install" or "uninstall" (INTUNE_FLOW: the
    detection rule first, the command only when the state calls for it, then the detection rule
    again after the command, whose result is what the portal shows; INTUNE_ASSIGN: an uninstall
    only where the app is there)."""
    agent = _Agent(machine)
    wanted = framing == "install"
    done = "Installed" if wanted else "Not installed"
    if intune_detected(agent.detect()) == wanted:
        return agent.outcome(done, True)
    code, kind = agent.run(intune_return_kind, "retry", INTUNE_ATTEMPTS, INTUNE_RETRY_WAIT)
    if kind in ("failed", "retry"):
        return agent.outcome(f"Failed (the command returned {code})", False)
    if intune_detected(agent.detect()) == wanted:
        return agent.outcome(done, True)
    # INTUNE_FLOW, step 26: the detection evaluated again after the command decides the state.
    return agent.outcome("Failed (not detected after the command)" if wanted
                         else "Failed (still detected after the command)", False)


# CM_CLIENT, Computer Agent, "PowerShell execution policy".
BYPASS, ALL_SIGNED = "Bypass", "All Signed"


@dataclasses.dataclass(frozen=True)
class CmClient:
    """The client settings that decide whether the client runs a detection script: the execution
    policy (the default client setting's, unless a custom one deployed to the machine's
    collection says otherwise) and the publishers whose certificates the machine trusts."""
    policy: str = ALL_SIGNED
    trusted_publishers: frozenset[str] = frozenset()


DEFAULT_CLIENT = CmClient()
# What the console shows for a script the policy does not let run (CM_CLIENT).
NOT_SIGNED = "0x87D00327, Script is not signed"


def cm_runs_script(client: CmClient, signer: str | None) -> bool:
    """Whether the client runs a detection script signed by signer (None: no signature, or one
    that does not hold for the script's text). Under All Signed only a trusted publisher's."""
    if client.policy == BYPASS:
        return True
    if client.policy == ALL_SIGNED:
        return signer is not None and signer in client.trusted_publishers
    raise ValueError(f"the model has no reading of the policy {client.policy!r}")


def cm_cycle(machine: Machine, framing: str, client: CmClient = DEFAULT_CLIENT) -> Outcome:
    """One evaluation of a required deployment, framing "install" or "uninstall": the detection
    method first (CM_TYPES), the command only when the state calls for it (CM_UNINSTALL: an
    uninstall only where the app is installed), with Fast Retry, then the detection again
    (CM_TYPES). A detection in the Unknown state is a failure (CM_APPS); what
    the client does next the pages do not say: the model runs nothing and reports an error, since
    Unknown is neither state a command is for. Either way such a cycle is not done. A script the
    client's execution policy does not let run is such a failure, with its own error (CM_CLIENT):
    the script never starts, so nothing at all runs on the machine."""
    agent = _Agent(machine)
    if not cm_runs_script(client, machine.script_signer()):
        agent.events.append(f"detection script not run: {client.policy}")
        return agent.outcome(f"Error ({NOT_SIGNED})", False)
    wanted = "installed" if framing == "install" else "not installed"
    done = "Installed" if framing == "install" else "Not installed"
    state = cm_detection_state(agent.detect())
    if state == wanted:
        return agent.outcome(done, True)
    if state == "unknown":
        return agent.outcome("Error (the detection method failed)", False)
    code, kind = agent.run(cm_return_kind, "fast retry", CM_RETRIES + 1, CM_RETRY_WAIT)
    if kind in ("failure", "fast retry"):
        return agent.outcome(f"Error (the command returned {code})", False)
    state = cm_detection_state(agent.detect())
    if state == wanted:
        return agent.outcome(done, True)
    if state == "unknown":
        return agent.outcome("Error (the detection method failed)", False)
    return agent.outcome("Error (not detected after the command)" if framing == "install"
                         else "Error (still detected after the command)", False)


TOOLS = {"Intune": intune_cycle, "Configuration Manager": cm_cycle}


# ---- The detection script, as Windows PowerShell 5.1 runs it -----------------------------------

SILENT = "$ErrorActionPreference = 'SilentlyContinue'"
CALL = re.compile(r'& "([^"]+)"((?: /\w+)*)')
# The second form: a text on standard output while a folder is not there.
ABSENT = re.compile(r"""if \(-not \(Test-Path -LiteralPath "([^"]+)"\)\) \{ '([^']+)' \}""")
# The two exits the model runs: with the program's code, or with 0 whatever happened.
EXIT_WITH_PROGRAMS_CODE = "exit $LASTEXITCODE"
EXIT_0 = "exit 0"
# PS_SIGNING: the signature block, appended after the script's own lines.
SIGNATURE_BEGIN, SIGNATURE_END = "# SIG # Begin signature block", "# SIG # End signature block"
SIGNATURE_LINE = re.compile(r"# [A-Za-z0-9+/=]+")


@dataclasses.dataclass
class Script:
    """A detection script this model can run: an optional first line that silences errors, one
    statement, and the exit, with the program's code or with 0; and after them, optionally, a
    signature block. The statement is a call of a program by its path (with $env:NAME in it) and
    its switches, or (absent set) a text written when a folder is not there. The model runs
    nothing else: a script with any other statement (a branch of its own, say) is refused, since
    no PowerShell runs here to run it."""
    silent: bool
    path: str
    switches: list[str]
    exit_with_programs_code: bool = True
    signature: str = ""
    absent: str = ""   # the text the second form writes

    def lines(self) -> list[str]:
        """The script's own lines, without its signature."""
        if self.absent:
            statement = f'if (-not (Test-Path -LiteralPath "{self.path}")) {{ \'{self.absent}\' }}'
        else:
            statement = f'& "{self.path}"' + "".join(f" {switch}" for switch in self.switches)
        exit_line = EXIT_WITH_PROGRAMS_CODE if self.exit_with_programs_code else EXIT_0
        return ([SILENT] if self.silent else []) + [statement, exit_line]


def split_signature(text: str) -> tuple[str, str]:
    """The script's text and its signature block ("" where it has none). The block must be the
    whole end of the file: its first line, lines of base64 each after "# ", its last line, and
    nothing after it; one empty line may come before it (a file that ended with a line end)."""
    lines = text.splitlines()
    if SIGNATURE_BEGIN not in lines:
        return text, ""
    begin = lines.index(SIGNATURE_BEGIN)
    block = lines[begin:]
    if (len(block) < 3 or block[-1] != SIGNATURE_END
            or not all(SIGNATURE_LINE.fullmatch(line) for line in block[1:-1])):
        raise ValueError(f"the model does not run this script: a malformed signature block")
    script = lines[:begin]
    if script[-1:] == [""]:
        script = script[:-1]
    if not script or script[-1].strip() == "":
        raise ValueError("the model does not run this script: blank lines before its signature")
    return "\n".join(script), "\n".join(block)


def parse_script(text: str) -> Script:
    """The script's statements, one a line or separated by "; ", and its signature block."""
    text, signature = split_signature(text)
    statements = [statement.strip() for line in text.strip().splitlines()
                  for statement in line.split("; ") if statement.strip()]
    silent = statements[:1] == [SILENT]
    rest = statements[1:] if silent else statements
    if len(rest) != 2 or rest[1] not in (EXIT_WITH_PROGRAMS_CODE, EXIT_0):
        raise ValueError(f"the model does not run this script: {statements!r}")
    exit_with_code = rest[1] == EXIT_WITH_PROGRAMS_CODE
    call, absent = CALL.fullmatch(rest[0]), ABSENT.fullmatch(rest[0])
    if call:
        return Script(silent, call.group(1), call.group(2).split(), exit_with_code, signature)
    if absent:
        return Script(silent, absent.group(1), [], exit_with_code, signature, absent.group(2))
    raise ValueError(f"the model does not run this script: {statements!r}")


def run_script(script: Script, start: Callable[[str], Ran | None],
               exists: Callable[[str], bool] | None = None) -> Ran:
    """Runs the script: start(command_line) runs the program, the path's $env:NAME expanded in the
    script's own process (its bitness), and answers None when the program is not there;
    exists(path), the path's $env:NAME expanded the same way, answers whether a folder is there.

    The second form: Test-Path answers whether the folder is there, without an error either way;
    the text is written to standard output only when it is not.

    PS_ERRORS: a program that is not there is a CommandNotFoundException, a statement-terminating
    error: the script goes on at the next statement, and the error record goes to the error
    stream (standard error, for a script host started by an agent) unless
    $ErrorActionPreference = 'SilentlyContinue' suppresses it. No native program ran, so
    $LASTEXITCODE is $null, and "exit $null" ends the script with 0 (the model's reading: no page
    says so). A program that ran gives its outputs through and its exit code to $LASTEXITCODE,
    which "exit $LASTEXITCODE" passes on; "exit 0" ends the script with 0 whatever the program's
    code was (PS_KEYWORDS)."""
    expanded = re.sub(r"\$env:(\w+)", r"%\1%", script.path)
    if script.absent:
        if exists is None:
            raise ValueError("a script that tests a folder needs exists()")
        there = exists(expanded)
        return Ran(0, b"" if there else script.absent.encode() + b"\r\n", b"")
    line = '"' + expanded + '"' + "".join(
        f" {switch}" for switch in script.switches)
    ran = start(line)
    if ran is None:
        error = b"" if script.silent else (
            b"The term '" + script.path.encode() + b"' is not recognized as the name of a cmdlet, "
            b"function, script file, or operable program.\r\n")
        return Ran(0, b"", error)
    return ran if script.exit_with_programs_code else Ran(0, ran.out, ran.err)


# ---- The check's place --------------------------------------------------------------------------

# Folders that only administrators can write by default: "How User Account Control works"
# (learn.microsoft.com/windows/security/application-security/application-control/
# user-account-control/how-it-works) names Program Files a protected folder, "writeable only by
# an administrator", and the Windows folder with it. %ProgramData%, %TEMP%, a folder at the root
# of a drive and the user's profile are not: a standard user can create folders there, and owns
# what it creates.
ADMIN_ONLY_ROOTS = ("%ProgramFiles%", "%ProgramFiles(x86)%", "%SystemRoot%", "%windir%")


def admin_only(path: str) -> bool:
    """Whether a folder is, by its own text, below a folder only administrators can write."""
    for root in ADMIN_ONLY_ROOTS:
        if path.casefold().startswith(root.casefold() + "\\") and ".." not in path:
            return True
    return False
