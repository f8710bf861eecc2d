// Test fixture for the check program's import list: a console program linked like the check
// that imports DeleteFileA beside a function the list names (ExitProcess). The check's import
// test must name DeleteFileA, and only it.
#include <windows.h>

extern "C" void WINAPI FixtureEntry() {
  DeleteFileA("nothing");
  ExitProcess(0);
}
