"""The relay trace reader on real lines that Wine 8 and Wine 10 wrote for the exe (relay_traces/):
the same program calls from each, whatever the release's line prefix, wherever it mapped the
exe and whichever of the exe's imports it forwards to another module. Needs no Wine.

Usage: python3 test_call_trace.py
"""

import pathlib
import tempfile
import unittest

from call_trace import UnknownCall, read_trace

TRACES = pathlib.Path(__file__).resolve().parent / "relay_traces"
EXE_NAME = "CorelDRAWZentrova_卸载程序.exe"

# The imports of the exe that the recorded lines show it calling, as its import table names them.
IMPORTS = [
    ("ole32.dll", "CoInitialize"), ("ole32.dll", "CoUninitialize"),
    ("KERNEL32.dll", "GetProcessHeap"), ("KERNEL32.dll", "HeapAlloc"),
    ("KERNEL32.dll", "HeapFree"), ("KERNEL32.dll", "ExitProcess"),
    ("USER32.dll", "CreateWindowExA"), ("USER32.dll", "DefWindowProcA"),
    ("USER32.dll", "GetPropA"), ("USER32.dll", "SetPropA"), ("USER32.dll", "IsWindow"),
    ("USER32.dll", "ShowWindow"),
]

# Every recording: where Wine mapped the exe, the exe's SizeOfImage, and the forwards it traced
# by the name of the function that runs.
RECORDINGS = {
    "wine8_i686.txt": (0x400000, 0x46000,
                       {"ntdll.RtlAllocateHeap", "combase.CoUninitialize"}),
    "wine8_i686_no_pid.txt": (0x400000, 0x46000,
                              {"ntdll.RtlAllocateHeap", "combase.CoUninitialize"}),
    # Mapped away from its preferred base 0x400000.
    "wine10_i686.txt": (0x120000, 0x46000,
                        {"ntdll.RtlAllocateHeap", "combase.CoUninitialize",
                         "ntdll.NtdllDefWindowProc_A"}),
    "wine10_x86_64.txt": (0x140000000, 0x45000,
                          {"ntdll.RtlAllocateHeap", "combase.CoUninitialize",
                           "ntdll.NtdllDefWindowProc_A"}),
}

# What the program did in every recording: (call or message, name, DLL it imported the function
# from, message being handled). The system's own calls and window procedures are not in it, nor
# DefWindowProcA where a window procedure ends with it as a jump (the return goes to the system).
EXPECTED = [
    ("call", "CoInitialize", "ole32", None),
    ("call", "GetProcessHeap", "kernel32", None),
    ("call", "HeapAlloc", "kernel32", None),
    ("call", "CreateWindowExA", "user32", None),
    ("message", "WM_NCCREATE", "", None),
    ("call", "GetPropA", "user32", "WM_NCCREATE"),
    ("message", "WM_CREATE", "", None),
    ("call", "GetProcessHeap", "kernel32", "WM_CREATE"),
    ("call", "HeapAlloc", "kernel32", "WM_CREATE"),
    ("call", "SetPropA", "user32", "WM_CREATE"),
    ("call", "DefWindowProcA", "user32", "WM_CREATE"),
    ("call", "IsWindow", "user32", None),
    ("call", "ShowWindow", "user32", None),
    ("call", "HeapFree", "kernel32", None),
    ("call", "CoUninitialize", "ole32", None),
    ("call", "ExitProcess", "kernel32", None),
]


def read(name: str, path=None):
    base, size, _ = RECORDINGS[name]
    return read_trace(str(path or TRACES / name), EXE_NAME, size, IMPORTS)


class RecordedTraces(unittest.TestCase):
    def test_every_release_gives_the_calls_the_program_made(self):
        for name, (base, _, forwards) in RECORDINGS.items():
            with self.subTest(recording=name):
                trace = read(name)
                self.assertEqual(trace.base, base, "where the exe was mapped")
                self.assertEqual(len(trace.threads), 1)
                events = trace.events
                self.assertEqual(
                    [(e.kind, e.name, e.dll, e.within and e.within[0]) for e in events], EXPECTED)
                self.assertEqual({e.traced for e in events if e.traced}, forwards)
                # The calls of the form's WM_CREATE are made for the window that received it, and
                # the default processing's result comes back with the call.
                form = events[EXPECTED.index(("message", "WM_CREATE", "", None))].args[0].value
                self.assertEqual({e.within[1] for e in events if e.within}, {form})
                default = events[EXPECTED.index(("call", "DefWindowProcA", "user32", "WM_CREATE"))]
                self.assertEqual((default.args[0].value, default.args[1].value), (form, 1))
                self.assertEqual(default.result, 0)

    def test_a_forward_not_in_the_map_is_named(self):
        # The program's own WM_CREATE default processing, as a later Wine might trace it.
        lines = (TRACES / "wine10_i686.txt").read_text(encoding="utf-8").splitlines()
        renamed = [line.replace("ntdll.NtdllDefWindowProc_A(00010052,00000001",
                                "ntdll.NtdllDefWindowProc_B(00010052,00000001")
                   for line in lines]
        self.assertNotEqual(renamed, lines)
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder, "trace.txt")
            path.write_text("\n".join(renamed) + "\n", encoding="utf-8")
            with self.assertRaisesRegex(UnknownCall, r"ntdll\.NtdllDefWindowProc_B.*FORWARDED"):
                read("wine10_i686.txt", path)


if __name__ == "__main__":
    unittest.main(verbosity=2)
