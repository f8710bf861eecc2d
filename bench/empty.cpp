// The empty Windows program, started the way the uninstaller is (its own entry, no C runtime
// start-up): it ends at once. Scale for the start-up figures, and the size of an exe that holds
// no code of its own.
#include <windows.h>

extern "C" __attribute__((force_align_arg_pointer)) void WINAPI BenchEmptyEntry() {
  ExitProcess(0);
}
