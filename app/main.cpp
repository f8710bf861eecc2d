// Process entry of the uninstaller.
//
// The exe is linked without the C runtime's start-up code: the program needs none of it (it
// parses its own command line, uses no floating point, no thread-local data and no static
// constructors), and without it the whole program is about as small as an empty one. Nothing
// would run a static constructor here, so the product code must not have any; a test checks that.
#include "app.h"
#include "dll_search.h"

// Windows enters with the stack aligned to 4 bytes only; realign it for the compiled code.
extern "C" __attribute__((force_align_arg_pointer)) void WINAPI UninstallerEntry() {
  // Before anything could load a DLL by name.
  RestrictDllSearch();
  ProcessStart();
}
