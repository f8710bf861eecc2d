// Both functions are looked up in kernel32 at run time: SetDefaultDllDirectories is missing on
// XP, Vista and 7 without KB2533623, and an import of it would stop the program from starting
// there; SetDllDirectoryW is on XP from SP1 on, and the headers declare it only for a newer
// target than this program's.
#include "dll_search.h"

#include <windows.h>

namespace {

constexpr DWORD kSearchSystem32 = 0x800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
using SetDllDirectoryFunction = BOOL(WINAPI*)(LPCWSTR);

// GetProcAddress answers a FARPROC; cast through void* as the function's documentation does.
template <typename Function>
Function Find(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

bool KeepDllSearchToSystemFolder() {
  // kernel32 is in every process from its start: this loads nothing.
  const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  if (kernel32 == nullptr) return false;
  const auto setDefault =
      Find<SetDefaultDllDirectoriesFunction>(kernel32, "SetDefaultDllDirectories");
  return setDefault != nullptr && setDefault(kSearchSystem32) != FALSE;
}

void TakeCurrentDirectoryOutOfDllSearch() {
  const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  if (kernel32 == nullptr) return;
  const auto setDirectory = Find<SetDllDirectoryFunction>(kernel32, "SetDllDirectoryW");
  if (setDirectory != nullptr) setDirectory(L"");
}

void RestrictDllSearch() {
  if (!KeepDllSearchToSystemFolder()) TakeCurrentDirectoryOutOfDllSearch();
}
