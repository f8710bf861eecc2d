// Process entry of the uninstaller.
//
// The exe is linked without the C runtime's start-up code: the program needs none of it (it
// parses its own command line, uses no floating point, no thread-local data and no static
// constructors), and without it the whole program is about as small as an empty one. Nothing
// would run a static constructor here, so the product code must not have any; a test checks that.
#include "app.h"

#ifdef UNINSTALLER_COVERAGE
#include <cstddef>

// A coverage build only: gcov registers each counted file from a static constructor, so those are
// run here, as the C runtime would have. The linker's list starts with -1 (length not given) and
// ends with a null pointer; the runtime calls the constructors from the last to the first.
// Not product code, so not counted itself.
extern "C" void (*__CTOR_LIST__[])();

// GCOVR_EXCL_START
static void RunStaticConstructors() {
  std::size_t count = 0;
  while (__CTOR_LIST__[count + 1] != nullptr) ++count;
  for (std::size_t i = count; i >= 1; --i) __CTOR_LIST__[i]();
}
// GCOVR_EXCL_STOP
#endif

// Windows enters with the stack aligned to 4 bytes only; realign it for the compiled code.
extern "C" __attribute__((force_align_arg_pointer)) void WINAPI UninstallerEntry() {
#ifdef UNINSTALLER_COVERAGE
  RunStaticConstructors();  // GCOVR_EXCL_LINE
#endif
  ProcessStart();
}
