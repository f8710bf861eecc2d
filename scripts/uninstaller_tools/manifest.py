"""What the shipped programs' application manifests must be, read from a manifest's bytes: the
requested execution level and nothing else, in the one form chosen for them (res/
uninstaller_manifest.rc says why): trustInfo and security in the asm.v2 namespace,
requestedPrivileges and requestedExecutionLevel in asm.v3, each namespace declared as the default
namespace of the element it starts at, never through a prefix (an element that declares the same
namespace twice may restart Windows XP SP2), and uiAccess false.

faults() names every way a manifest differs from that; the resource checks of both programs hold
their built files to it, and tests/scripts/manifest_test.py holds it to wrong manifests."""

import xml.dom
import xml.dom.minidom
import xml.parsers.expat

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V2 = "urn:schemas-microsoft-com:asm.v2"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"

# The requested level of each program, by its name here (as in footprint.PROGRAMS).
LEVELS = {"uninstaller": "requireAdministrator", "check": "asInvoker"}


def expected(level: str) -> tuple:
    """The whole manifest as (namespace, name, attributes but xmlns, children), from the root."""
    return (ASM_V1, "assembly", {"manifestVersion": "1.0"}, [
        (ASM_V2, "trustInfo", {}, [
            (ASM_V2, "security", {}, [
                (ASM_V3, "requestedPrivileges", {}, [
                    (ASM_V3, "requestedExecutionLevel", {"level": level, "uiAccess": "false"},
                     [])])])])])


def _children(node) -> tuple[list, list[str]]:
    """The element children of a node, and what else it holds that is not white space or a
    comment."""
    elements, other = [], []
    for child in node.childNodes:
        if child.nodeType == xml.dom.Node.ELEMENT_NODE:
            elements.append(child)
        elif child.nodeType == xml.dom.Node.TEXT_NODE:
            if child.data.strip():
                other.append(f"text {child.data.strip()!r}")
        elif child.nodeType != xml.dom.Node.COMMENT_NODE:
            other.append(f"a node of type {child.nodeType}")
    return elements, other


def _compare(node, want: tuple, inherited: str, path: str, found: list[str]) -> None:
    namespace, name, attributes, children = want
    tag = node.tagName
    here = f"{path}/{tag}"
    declared = {k: v for k, v in node.attributes.items() if k == "xmlns" or k.startswith("xmlns:")}
    if ":" in tag or any(k != "xmlns" for k in declared):
        found.append(f"{here}: a namespace prefix ({', '.join(sorted(declared)) or tag}); each "
                     "namespace must be the default one of the element it starts at")
    own = declared.get("xmlns", inherited)
    if (own, tag) != (namespace, name):
        found.append(f"{here}: <{tag}> in {own}, where <{name}> in {namespace} belongs")
        return
    values = {k: v for k, v in node.attributes.items() if k not in declared}
    if values != attributes:
        found.append(f"{here}: attributes {values}, not {attributes}")
    elements, other = _children(node)
    found.extend(f"{here}: holds {what}" for what in other)
    for element, wanted in zip(elements, children):
        _compare(element, wanted, own, here, found)
    for extra in elements[len(children):]:
        ns = extra.getAttribute("xmlns") or own
        found.append(f"{here}: holds <{extra.tagName}> ({ns}), which the manifest must not have: "
                     "only the requested level")
    for missing in children[len(elements):]:
        found.append(f"{here}: has no <{missing[1]}> ({missing[0]})")


def faults(data: bytes, level: str) -> list[str]:
    """Every way the manifest `data` differs from the one that requests `level` and nothing
    else, each as a short reason; none for the right manifest."""
    try:
        document = xml.dom.minidom.parseString(data)
    except xml.parsers.expat.ExpatError as error:
        return [f"not well-formed XML: {error}"]
    found: list[str] = []
    _compare(document.documentElement, expected(level), "", "", found)
    return found
