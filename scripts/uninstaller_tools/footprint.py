"""The rules the shipped programs keep: 32-bit programs for Windows XP SP3 (5.01) and later that
import nothing but reviewed functions of DLLs every Windows has: the uninstaller a GUI program,
the check program a console one, each with its own list of reviewed imports, and each with a
load configuration that has Windows resolve its imports from the system folder only. The tests
hold the built programs against them, and the release refuses a program that breaks one."""

import pathlib

import pefile

from uninstaller_tools import pe

# "DLL function" a line: every function the exe may import, each checked to exist on Windows XP
# SP3. A C++ runtime or GCC support DLL, or a function newer than XP, is simply not in it.
ALLOWED_IMPORTS = pathlib.Path(__file__).resolve().parent / "allowed_imports.txt"

# Bytes of the exe beside its resources (headers, code, data, imports: pe.size_split's "rest"),
# at most. The program's own are 15,304, of which an empty program linked the same way takes
# 3,072 (pe.size_split on the shipped build and on bench_empty; both carry the load
# configuration). The C runtime's start-up alone would add about 12 KiB, exception or stream
# machinery far more: past this, something was linked in that the program does not need. The
# tests hold the exe to it and the benchmarks report against it.
MAX_REST_BYTES = 20 * 1024

# The same for the check program, which must import nothing that deletes or changes a file.
CHECK_ALLOWED_IMPORTS = ALLOWED_IMPORTS.with_name("check_allowed_imports.txt")
# The check program's own budget, its version block (.rsrc) excluded as the exe's resources are.
# The rest is 24,832 bytes (pe.size_split, as above): it was 13,824 before the check spoke
# Chinese, and about 8.5 KiB of the 10 KiB it grew by are its texts in three languages (English,
# Simplified and Traditional Chinese, in UTF-16), the rest the code that writes them to a console
# and waits for a key; the DLL search guard and the load configuration took 512 bytes more. The
# margin takes one more language's table (about 2.2 KiB); the C runtime's start-up alone would
# add about 12 KiB, exception machinery far more.
CHECK_MAX_REST_BYTES = 28 * 1024


def read_allowed(path: pathlib.Path) -> set[tuple[str, str]]:
    """(DLL in upper case, function name) pairs of the list."""
    allowed = set()
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        fields = line.split("#", 1)[0].split()
        if not fields:
            continue
        if len(fields) != 2:
            raise ValueError(f"{path.name}:{number}: expected 'DLL function', got {line!r}")
        allowed.add((fields[0].upper(), fields[1]))
    return allowed


def imports(image: pefile.PE) -> list[tuple[str, str]]:
    """(DLL as the exe names it, function name or "#ordinal") of every import, delayed ones too."""
    found = []
    for entry in (getattr(image, "DIRECTORY_ENTRY_IMPORT", []) +
                  getattr(image, "DIRECTORY_ENTRY_DELAY_IMPORT", [])):
        dll = entry.dll.decode("ascii")
        for symbol in entry.imports:
            name = symbol.name.decode("ascii") if symbol.name else f"#{symbol.ordinal}"
            found.append((dll, name))
    return found


def unlisted_imports(image: pefile.PE, allowed_path: pathlib.Path = ALLOWED_IMPORTS) -> list[str]:
    """"DLL!function" of every import the list does not hold, sorted."""
    allowed = read_allowed(allowed_path)
    return sorted({f"{dll}!{name}" for dll, name in imports(image)
                   if (dll.upper(), name) not in allowed})


def kind(image: pefile.PE) -> dict[str, object]:
    """What the rules say of the program's kind, read from its headers."""
    opt = image.OPTIONAL_HEADER
    return {"machine": pefile.MACHINE_TYPE.get(image.FILE_HEADER.Machine, image.FILE_HEADER.Machine),
            "format": "PE32" if opt.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE else "PE32+",
            "subsystem": pefile.SUBSYSTEM_TYPE.get(opt.Subsystem, opt.Subsystem),
            "subsystem version": (opt.MajorSubsystemVersion, opt.MinorSubsystemVersion),
            "system version": (opt.MajorOperatingSystemVersion, opt.MinorOperatingSystemVersion)}


# Windows refuses to start an exe that asks for a newer system than the one it runs on.
SHIPPED_KIND = {"machine": "IMAGE_FILE_MACHINE_I386", "format": "PE32",
                "subsystem": "IMAGE_SUBSYSTEM_WINDOWS_GUI", "subsystem version": (5, 1),
                "system version": (5, 1)}
# The check program writes its answer to a console or a pipe.
CHECK_KIND = dict(SHIPPED_KIND, subsystem="IMAGE_SUBSYSTEM_WINDOWS_CUI")

# Each shipped program's kind, list of reviewed imports and budget, by its name here.
PROGRAMS = {"uninstaller": (SHIPPED_KIND, ALLOWED_IMPORTS, MAX_REST_BYTES),
            "check": (CHECK_KIND, CHECK_ALLOWED_IMPORTS, CHECK_MAX_REST_BYTES)}


# LOAD_LIBRARY_SEARCH_SYSTEM32: the load configuration's DependentLoadFlags every program carries.
DEPENDENT_LOAD_FLAGS = 0x800


def load_config_faults(exe) -> list[str]:
    """Why the program's load configuration would not keep its imports to the system folder:
    none where it does, within the size the programs give it (pe.LOAD_CONFIG_LAYOUT)."""
    found = pe.load_config(exe)
    if found is None:
        return ["no load configuration (data directory 10 is empty)"]
    wanted = pe.LOAD_CONFIG_LAYOUT[pe.bits(exe)]["size"]
    if found["directory size"] != wanted or found["size"] != wanted:
        return [f"the load configuration's size is {found['directory size']} in the directory "
                f"and {found['size']} in the structure, not {wanted}"]
    if found["dependent load flags"] != DEPENDENT_LOAD_FLAGS:
        return [f"the load configuration's DependentLoadFlags are {found['dependent load flags']:#x}, "
                f"not {DEPENDENT_LOAD_FLAGS:#x}"]
    return []


def faults(exe, allowed_path: pathlib.Path = ALLOWED_IMPORTS,
           shipped_kind: dict[str, object] = SHIPPED_KIND) -> list[str]:
    """Every rule the exe breaks, each as a short reason; none for an exe that may ship."""
    try:
        image = pe.load(exe, headers_only=False)
    except pefile.PEFormatError as error:
        return [f"not a Windows program ({error})"]
    found = kind(image)
    reasons = [f"{what} is {found[what]}, not {wanted}" for what, wanted in shipped_kind.items()
               if found[what] != wanted]
    # Every Windows program imports KERNEL32; without it the import table was not read at all.
    if "KERNEL32.DLL" not in {dll.upper() for dll, _ in imports(image)}:
        reasons.append("no import of KERNEL32.dll was found")
    unlisted = unlisted_imports(image, allowed_path)
    if unlisted:
        reasons.append(f"imports not in {allowed_path.name}: {', '.join(unlisted)}")
    reasons += load_config_faults(exe)
    return reasons
