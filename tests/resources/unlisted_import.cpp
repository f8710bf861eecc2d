// Test fixture for the import check: a program linked like the exe that imports one function the
// list does not name (Sleep: Windows XP has it, but nobody has reviewed it for this program) beside
// one it does (ExitProcess). The check must name Sleep, and only Sleep.
#include <windows.h>

extern "C" __attribute__((force_align_arg_pointer)) void WINAPI FixtureEntry() {
  Sleep(0);
  ExitProcess(0);
}
