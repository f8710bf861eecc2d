"""The manifest rule (uninstaller_tools.manifest) against the manifests in the tree, which it must
pass, and against wrong ones, each of which it must refuse for the reason that makes it wrong:
the wrong level, a second level, uiAccess true, an entry that changes how the program runs, the
forms Windows XP refuses or restarts on, and bytes that are no XML at all.

Usage: python3 manifest_test.py
"""

import pathlib
import unittest

from uninstaller_tools import manifest

ROOT = pathlib.Path(__file__).resolve().parents[2]
IN_TREE = {"uninstaller": ROOT / "res" / "uninstaller.manifest",
           "check": ROOT / "check" / "check.manifest"}

HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
OPEN = '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
PRIVILEGES = ('<requestedPrivileges xmlns="urn:schemas-microsoft-com:asm.v3">{}'
              '</requestedPrivileges>')
LEVEL = '<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>'


def trust(inner: str = LEVEL) -> str:
    return ('<trustInfo xmlns="urn:schemas-microsoft-com:asm.v2"><security>'
            + PRIVILEGES.format(inner) + '</security></trustInfo>')


def whole(body: str, root: str = OPEN) -> bytes:
    return (HEAD + root + body + "</assembly>").encode()


RIGHT = whole(trust())

# (what is wrong, the manifest, words the reason must hold)
WRONG = [
    ("the other program's level",
     whole(trust(LEVEL.replace("requireAdministrator", "asInvoker"))),
     "attributes {'level': 'asInvoker'"),
    ("a level that elevates where it can",
     whole(trust(LEVEL.replace("requireAdministrator", "highestAvailable"))), "highestAvailable"),
    ("uiAccess true", whole(trust(LEVEL.replace("false", "true"))), "'uiAccess': 'true'"),
    ("uiAccess left out", whole(trust('<requestedExecutionLevel level="requireAdministrator"/>')),
     "attributes {'level': 'requireAdministrator'}"),
    ("two requested levels", whole(trust(LEVEL + LEVEL)),
     "holds <requestedExecutionLevel>"),
    ("no requested level: virtualized again", whole(trust("")),
     "has no <requestedExecutionLevel>"),
    ("no manifest entries at all", whole(""), "has no <trustInfo>"),
    ("a supportedOS list",
     whole(trust() + '<compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">'
           '<application><supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/>'
           '</application></compatibility>'),
     "holds <compatibility> (urn:schemas-microsoft-com:compatibility.v1)"),
    ("DPI awareness",
     whole(trust() + '<application xmlns="urn:schemas-microsoft-com:asm.v3"><windowsSettings>'
           '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true'
           '</dpiAware></windowsSettings></application>'),
     "holds <application> (urn:schemas-microsoft-com:asm.v3)"),
    ("the common controls 6 dependency",
     whole(trust() + '<dependency><dependentAssembly><assemblyIdentity type="win32" '
           'name="Microsoft.Windows.Common-Controls" version="6.0.0.0" '
           'processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>'
           '</dependentAssembly></dependency>'),
     "holds <dependency>"),
    ("an entry hidden inside the trust information",
     whole(trust().replace("</security>", "</security><extra/>")), "holds <extra>"),
    ("trustInfo in the assembly's own namespace, which Windows XP refuses",
     whole(trust().replace(' xmlns="urn:schemas-microsoft-com:asm.v2"', "")),
     "<trustInfo> in urn:schemas-microsoft-com:asm.v1"),
    ("trustInfo in asm.v3, not the form chosen",
     whole(trust().replace("asm.v2", "asm.v3")), "<trustInfo> in urn:schemas-microsoft-com:asm.v3"),
    ("the level in asm.v2, not the form chosen",
     whole(trust().replace(' xmlns="urn:schemas-microsoft-com:asm.v3"', "")),
     "<requestedPrivileges> in urn:schemas-microsoft-com:asm.v2"),
    ("the namespace declared twice on one element, on which Windows XP SP2 may restart",
     whole(trust().replace('<trustInfo xmlns="urn:schemas-microsoft-com:asm.v2">',
                           '<ms_asmv2:trustInfo xmlns:ms_asmv2="urn:schemas-microsoft-com:asm.v2" '
                           'xmlns="urn:schemas-microsoft-com:asm.v2">')
           .replace("</trustInfo>", "</ms_asmv2:trustInfo>")),
     "a namespace prefix (xmlns, xmlns:ms_asmv2)"),
    ("a prefix declared on the root", whole(trust(), OPEN.replace(
        'manifestVersion', 'xmlns:asmv3="urn:schemas-microsoft-com:asm.v3" manifestVersion')),
     "a namespace prefix (xmlns, xmlns:asmv3)"),
    ("no manifestVersion, which Windows requires and Wine refuses to be without",
     whole(trust(), OPEN.replace(' manifestVersion="1.0"', "")), "attributes {}"),
    ("another root", RIGHT.replace(b"assembly", b"assemblies"), "<assemblies>"),
    ("text where only elements belong", whole(trust().replace("<security>", "<security>x")),
     "holds text 'x'"),
    ("a tag left open", RIGHT.replace(b"</security>", b""), "not well-formed XML"),
    ("no XML at all", b"MZ\x90\x00", "not well-formed XML"),
]


class ManifestRule(unittest.TestCase):
    def test_the_manifests_in_the_tree_and_the_form_they_follow_pass(self):
        for program, path in IN_TREE.items():
            with self.subTest(program):
                self.assertEqual(manifest.faults(path.read_bytes(), manifest.LEVELS[program]), [])
        self.assertEqual(manifest.faults(RIGHT, "requireAdministrator"), [])
        # Comments and white space change nothing.
        spaced = RIGHT.replace(b"<security>", b"\n  <!-- why -->\n  <security>\n")
        self.assertEqual(manifest.faults(spaced, "requireAdministrator"), [])

    def test_each_wrong_manifest_is_refused_for_what_is_wrong_with_it(self):
        for what, data, reason in WRONG:
            with self.subTest(what):
                found = manifest.faults(data, "requireAdministrator")
                self.assertTrue(any(reason in fault for fault in found),
                                f"{what}: expected a reason with {reason!r}, got {found}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
