// Process entry of the check program.
//
// Linked like the uninstaller, without the C runtime's start-up code: the program needs none of
// it, and nothing would run a static constructor, so it has none.
#include <windows.h>

#include "dll_search.h"
#include "plugin_check.h"

// Windows enters with the stack aligned to 4 bytes only; realign it for the compiled code.
extern "C" __attribute__((force_align_arg_pointer)) void WINAPI CheckEntry() {
  // Before anything could load a DLL by name.
  RestrictDllSearch();
  // On the stack: as a global the compiler would store its zeros in the file.
  CheckOutput output;
  ExitProcess(RunCheck(GetCommandLineA(), &output));
}
