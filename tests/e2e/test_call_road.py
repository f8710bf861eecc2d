"""End to end: the Win32 calls the exe itself makes in one whole run, in order.

The exe runs once under Wine's relay trace against a small installation: version 9.0 with its
plug-in file, version 13.0 without it, the other three not installed. Wine is told to trace only
calls made through the exe's own import table, and of those only the calls whose return address
lies inside the exe's image count. They are held against ROAD below, the road of a run from
process start to exit.

The exe links no C runtime start-up, so every call inside its image is the program's own; the
library functions it imports from msvcrt (memchr and the like) are passed over as the runtime's.

Usage: WINEPREFIX=... python3 test_call_road.py PATH_TO_EXE OUTPUT_FOLDER
The trace of the run is left in OUTPUT_FOLDER/call_road_trace.txt.
"""

import math
import os

from uninstaller_tools import e2e, footprint, pe
from uninstaller_tools import wine_fixture as fx
from call_trace import ANY, Allowed, Is, LeftTheRoad, Road, Step, Var, check, \
    read_trace
from relay import Relay, require_shipped_calls, run_traced

ROOT = r"C:\call_road"
SETTINGS = r"C:\call_road_settings"

INSTALLED = {"9.0": ROOT + r"\Corel9", "13.0": ROOT + r"\Corel13"}
PLUGIN_9 = INSTALLED["9.0"] + "\\" + fx.PLUGIN_FILES["9.0"]
PLUGIN_13 = INSTALLED["13.0"] + "\\" + fx.PLUGIN_FILES["13.0"]

# "CORELDRAWZentrova_卸载程序_YFM" in code page 936, written out here rather than taken from
# the program.
FORM_CLASS = b"CORELDRAWZentrova_\xd0\xb6\xd4\xd8\xb3\xcc\xd0\xf2_YFM"
HKEY_LOCAL_MACHINE = 0x80000002
KEY_READ = 0x20019
SEM_GUARD = 0x8001  # SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX
HEAP_ZERO_MEMORY = 8
WS_POPUP = 0x80000000
PICTURE1_STYLE = 0x5601010E
GWL_WNDPROC = -4
STM_SETIMAGE = 0x172
EM_SETSEL = 0xB1
IMAGE_BITMAP = 0
LR_SHARED = 0x8000
SW_HIDE = 0
NULL = 0
INVALID_HANDLE = 0xFFFFFFFF  # compared in its low 32 bits on both builds
ERROR_FILE_NOT_FOUND = 2
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800

form = Var("form")
picture = Var("picture")
heap = Var("heap")
instance = Var("instance")


def centred(extent_name: str, size: int) -> Is:
    def test(value, bound):
        # Signed division truncating toward zero; value is the low 32 bits Wine printed.
        signed = (value & 0xFFFFFFFF) - ((value & 0x80000000) << 1)
        return signed == math.trunc((bound[extent_name] - size) / 2)
    return Is(f"({extent_name} - {size}) / 2", test)


NONZERO = Is("non-zero", lambda value, bound: value != 0)
# What CreateWindowExA gave back for the form that closed itself while being created. Wine answers
# null for a window destroyed during its own WM_CREATE; a system that hands back the destroyed
# window's handle instead makes the program do the same (it only asks IsWindow of it), so the
# road accepts either of those two, and nothing else: never a live window.
NO_LIVE_FORM = Is("created: null or the destroyed form",
                  lambda value, bound: value == bound["created"] and value in (0, bound["form"]))


def guarded(label: str, function: str, args: tuple, result=ANY) -> list:
    """A file call inside the error-mode guard: the mode set, the last error cleared, the call,
    the last error read at once, the previous mode put back."""
    previous = Var(f"mode before {label}")
    return [
        Step(f"{label}: error mode set", "SetErrorMode", (SEM_GUARD,), result=previous),
        Step(f"{label}: last error cleared", "SetLastError", (0,)),
        Step(label, function, args, result=result),
        Step(f"{label}: last error read", "GetLastError"),
        Step(f"{label}: previous error mode put back", "SetErrorMode", (previous,)),
    ]


def registry(version: str, installed: bool) -> list:
    key = Var(f"key {version}")
    opened = Step(f"key {version} opened for reading", "RegOpenKeyExA",
                  (HKEY_LOCAL_MACHINE, b"SOFTWARE\\COREL\\CorelDRAW\\" + version.encode(), 0,
                   KEY_READ, ANY),
                  result=0 if installed else ERROR_FILE_NOT_FOUND)
    if not installed:
        return [opened]
    return [opened,
            Step(f'"ConfigDir" of {version} queried', "RegQueryValueExA",
                 (key, b"ConfigDir", NULL, ANY, ANY, ANY), result=0),
            Step(f"key {version} closed", "RegCloseKey", (key,))]


# The two tag texts of a window: (which, suffix of the block's name, property).
TAGS = (("first", "", b"FF_TAGPROPERTY"), ("second", "2", b"FF_TAGPROPERTY2"))
SET_WINDOW_PROC = {32: "SetWindowLongA", 64: "SetWindowLongPtrA"}


def tags_set(owner: str, name: str, window: Var) -> list:
    """Both tag texts of a window set to the empty text: a one-byte block each, attached."""
    steps = []
    for which, suffix, prop in TAGS:
        block = Var(f"{name} tag{suffix}")
        steps += [
            Step(f"{owner}'s {which} tag: an empty text", "HeapAlloc",
                 (heap, HEAP_ZERO_MEMORY, 1), result=block),
            Step(f"{owner}'s {which} tag attached", "SetPropA", (window, prop, block)),
        ]
    return steps


def tags_released(owner: str, name: str, window: Var) -> list:
    """Both tag blocks of a window freed and their properties removed."""
    steps = []
    for which, suffix, prop in TAGS:
        steps += [
            Step(f"{owner}'s {which} tag freed", "HeapFree", (heap, 0, Var(f"{name} tag{suffix}"))),
            Step(f"{owner}'s {which} tag removed", "RemovePropA", (window, prop)),
        ]
    return steps


def within(message: str, window: Var, steps: list) -> list:
    for step in steps:
        step.within = (message, window)
    return steps


def number(sections: list) -> list:
    steps = []
    for section, section_steps in sections:
        for index, step in enumerate(section_steps, 1):
            step.number = f"{section}.{index}"
            steps.append(step)
    return steps


def dll_search_restricted() -> list:
    """The entry's first calls, shared with the check: the DLL search kept to the system folder
    through SetDefaultDllDirectories, which kernel32 has on every Wine the tests run on (the
    stand-in for older systems, SetDllDirectoryW, is then never looked up)."""
    kernel32 = Var("kernel32")
    return [
        Step("kernel32's handle, before anything else", "GetModuleHandleA", (b"kernel32.dll",),
             result=kernel32, first=True),
        Step("SetDefaultDllDirectories looked up in kernel32", "GetProcAddress",
             (kernel32, b"SetDefaultDllDirectories"), result=NONZERO),
        Step("the DLL search kept to the system folder (LOAD_LIBRARY_SEARCH_SYSTEM32)",
             "SetDefaultDllDirectories", (LOAD_LIBRARY_SEARCH_SYSTEM32,), result=NONZERO),
    ]


def road() -> Road:
    search = Var("search")
    steps = number([
        ("0", dll_search_restricted()),
        ("1", [
            Step("COM initialised with a null reserved pointer, right after the DLL search",
                 "CoInitialize", (NULL,)),
            Step("font cache reset: the list of specifications", "HeapAlloc", (heap, 0, ANY),
                 result=Var("specifications")),
            Step("font cache reset: the list of fonts", "HeapAlloc", (heap, 0, ANY),
                 result=Var("fonts")),
        ]),
        ("2", [
            Step("the form's class looked up", "GetClassInfoExA", (instance, FORM_CLASS, ANY),
                 result=0),
            Step("the form's class registered, once", "RegisterClassExA", (ANY,),
                 result=NONZERO),
            Step("screen width read", "GetSystemMetrics", (0,), result=Var("screen width")),
            Step("screen height read", "GetSystemMetrics", (1,), result=Var("screen height")),
            Step("the form created hidden: WS_POPUP, 342 x 245, centred", "CreateWindowExA",
                 (0, FORM_CLASS, NULL, WS_POPUP, centred("screen width", 342),
                  centred("screen height", 245), 342, 245, NULL, NULL, instance, 0),
                 result=Var("created")),
            Step("WM_CREATE reaches the form's procedure", "WM_CREATE",
                 (form, Var("FormWindowProc")), message=True),
            *within("WM_CREATE", form, [
                Step("the form's record allocated, zero-filled", "HeapAlloc",
                     (heap, HEAP_ZERO_MEMORY, Var("record size")), result=Var("form record")),
                Step("the form's record attached", "SetPropA",
                     (form, b"FF_PTR", Var("form record"))),
                *tags_set("the form", "form", form),
            ]),
        ]),
        ("3", within("WM_CREATE", form, [
            Step("Picture1 created on the form", "CreateWindowExA",
                 (0, b"Static", b"", PICTURE1_STYLE, 0, 0, 342, 245, form, 1000, instance, NULL),
                 result=picture),
            Step("Picture1's record allocated, zero-filled", "HeapAlloc",
                 (heap, HEAP_ZERO_MEMORY, Var("record size")), result=Var("picture record")),
            Step("Picture1's record attached", "SetPropA",
                 (picture, b"FF_PTR", Var("picture record"))),
            Step("Picture1 subclassed", SET_WINDOW_PROC,
                 (picture, GWL_WNDPROC, Var("ControlSubclassProc")),
                 result=Var("static procedure")),
            # The empty font specification makes no font: the cache only grows by an entry.
            Step("font cache grows: the list of specifications", "HeapReAlloc",
                 (heap, 0, Var("specifications"), ANY), result=Var("specifications now")),
            Step("font cache grows: the list of fonts", "HeapReAlloc",
                 (heap, 0, Var("fonts"), ANY), result=Var("fonts now")),
            *tags_set("Picture1", "picture", picture),
            Step("Picture1's client size read", "GetClientRect", (picture, ANY)),
            Step("the banner loaded as a shared image at the client size", "LoadImageA",
                 (instance, b"YFM_Picture1_0_PICTURE", IMAGE_BITMAP, 342, 245, LR_SHARED),
                 result=Var("banner")),
            Step("the banner given to Picture1", "SendMessageA",
                 (picture, STM_SETIMAGE, IMAGE_BITMAP, Var("banner"))),
            Step("the banner passes through the subclass procedure", "STM_SETIMAGE",
                 (picture, Var("ControlSubclassProc")), message=True),
            Step("Picture1 looked up again by its identifier", "GetDlgItem", (form, 1000),
                 result=picture),
            Step("the focus given to Picture1", "SetFocus", (picture,)),
        ])),
        ("4", within("WM_CREATE", form, [
            *registry("9.0", True),
            *guarded("9.0's plug-in file searched", "FindFirstFileA",
                     (PLUGIN_9.encode(), ANY), result=search),
            *guarded("9.0's plug-in file deleted", "DeleteFileA", (PLUGIN_9.encode(),),
                     result=NONZERO),
            *guarded("the search goes on and finds no more", "FindNextFileA", (search, ANY),
                     result=0),
            *guarded("the search closed", "FindClose", (search,)),
            *registry("12.0", False),
            *registry("13.0", True),
            *guarded("13.0's plug-in file searched, not found", "FindFirstFileA",
                     (PLUGIN_13.encode(), ANY), result=INVALID_HANDLE),
            *registry("14.0", False),
            *registry("15.0", False),
        ])),
        ("5", [
            *within("WM_CREATE", form, [
                Step("the form destroyed after the removal", "DestroyWindow", (form,)),
            ]),
            Step("WM_DESTROY reaches the form's procedure", "WM_DESTROY",
                 (form, Var("FormWindowProc")), message=True),
            *within("WM_DESTROY", form, [
                Step("the form's record freed", "HeapFree", (heap, 0, Var("form record"))),
                *tags_released("the form", "form", form),
                Step("the form's record removed", "RemovePropA", (form, b"FF_PTR")),
                Step("the quit message posted", "PostQuitMessage", (0,)),
            ]),
            Step("WM_DESTROY reaches Picture1's subclass procedure, after the form's",
                 "WM_DESTROY", (picture, Var("ControlSubclassProc")), message=True),
            *within("WM_DESTROY", picture, [
                Step("Picture1's record freed", "HeapFree", (heap, 0, Var("picture record"))),
                Step("Picture1's record removed", "RemovePropA", (picture, b"FF_PTR")),
                *tags_released("Picture1", "picture", picture),
                Step("Picture1's procedure put back", SET_WINDOW_PROC,
                     (picture, GWL_WNDPROC, Var("static procedure")),
                     result=Var("ControlSubclassProc")),
                Step("WM_DESTROY passed on to the static procedure", "CallWindowProcA",
                     (Var("static procedure"), picture, 2, 0, 0)),
            ]),
        ]),
        ("6", [
            Step("the creation left no live form: hidden", "ShowWindow", (NO_LIVE_FORM, SW_HIDE)),
            Step("the creation left no live form: updated", "UpdateWindow", (NO_LIVE_FORM,)),
            Step("the loop fetches the quit message at once", "GetMessageA",
                 (ANY, NULL, 0, 0), result=0),
            Step("the font cache's list of specifications released", "HeapFree",
                 (heap, 0, Var("specifications now"))),
            Step("the font cache's list of fonts released", "HeapFree",
                 (heap, 0, Var("fonts now"))),
            Step("COM released after the loop", "CoUninitialize"),
            Step("the process ended with AppMain's result, 0", "ExitProcess", (0,)),
        ]),
    ])
    return Road(
        steps=steps,
        quiet=frozenset({
            "GetStartupInfoA", "GetCommandLineA", "GetModuleHandleA", "GetProcessHeap",
            "lstrcpynA", "GetClassInfoExA", "LoadIconA", "LoadCursorA", "GetSystemMetrics",
            "GetPropA", "IsWindow", "IsWindowEnabled", "GetParent", "GetWindowLongA", "GetFocus",
            "GetActiveWindow", "GetClassNameA", "CharUpperBuffA", "GetSysColor",
            "GetClientRect", "GetDlgItem", "GetNextDlgTabItem", "GetLastError",
            "DefWindowProcA", "CallWindowProcA",
        }),
        quiet_dlls=frozenset({"msvcrt", "ucrtbase"}),
        allowed=[
            # When the focus arrives the system may activate the hidden form first; the form
            # then hands the focus to its last control, which is none yet or Picture1.
            Allowed("the form passes the focus on", "SetFocus",
                    (Is("null or Picture1", lambda v, b: v in (0, b.get("picture"))),),
                    ("WM_SETFOCUS", form)),
            Allowed("Picture1 clears its selection on focus", "SendMessageA",
                    (picture, EM_SETSEL, 0xFFFFFFFF, 0), ("WM_SETFOCUS", picture)),
        ])


class CallRoad(e2e.ExeTest):
    @classmethod
    def setUpClass(cls):
        fx.reset(ROOT)
        for version, folder in INSTALLED.items():
            fx.install(version, folder)
        fx.plant(PLUGIN_9)
        cls.trace_path = os.path.join(cls.args["output"], "call_road_trace.txt")
        try:
            with Relay(os.path.basename(cls.exe), SETTINGS):
                cls.exit_code = run_traced(cls.exe, cls.trace_path)
            cls.plugin_left = fx.host_path(PLUGIN_9).exists()
        finally:
            fx.reset(ROOT)
        cls.bits = pe.bits(cls.exe)
        cls.trace = read_trace(cls.trace_path, os.path.basename(cls.exe), pe.image_size(cls.exe),
                               footprint.imports(pe.load(cls.exe, headers_only=False)))
        cls.road = road()

    def walk(self, events):
        # The exe's own module handle is its image base, wherever Wine put it.
        return check(self.road, events, self.bits, bindings={"instance": self.trace.base})

    def test_the_run_follows_the_road(self):
        self.assertEqual(self.exit_code, 0)
        self.assertFalse(self.plugin_left, "the plug-in file of 9.0 is still there")
        self.assertEqual(len(self.trace.threads), 1, "the program runs on one thread")
        try:
            self.walk(self.trace.events)
        except LeftTheRoad as left:
            self.fail(f"{left}\nThe whole trace: {self.trace_path}")

    def test_every_step_is_needed(self):
        # The check is only as good as its ability to fail: the same run with the call or message
        # that any one step met taken out must leave the road.
        try:
            matched = self.walk(self.trace.events).matched
        except LeftTheRoad:
            self.skipTest("the run itself left the road")
        self.assertEqual(len(matched), len(self.road.steps))
        for step, position in zip(self.road.steps, matched):
            with self.subTest(step=f"{step.number} {step.label}"):
                with self.assertRaises(LeftTheRoad):
                    self.walk(self.trace.events[:position] + self.trace.events[position + 1:])


if __name__ == "__main__":
    require_shipped_calls()
    e2e.main("output")
