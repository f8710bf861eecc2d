// Loads a DLL by name after the programs' DLL search guard, or a part of it, and prints the path
// it got, or "none". Usage: dll_probe.exe guard|system|current|none NAME
//   guard    RestrictDllSearch, as both programs call it first
//   system   only its first part (SetDefaultDllDirectories)
//   current  only the stand-in for older systems (SetDllDirectoryW(L""))
//   none     nothing: the search as Windows sets it up
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "dll_search.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (std::strcmp(argv[1], "guard") == 0) {
    RestrictDllSearch();
  } else if (std::strcmp(argv[1], "system") == 0) {
    if (!KeepDllSearchToSystemFolder()) return 3;
  } else if (std::strcmp(argv[1], "current") == 0) {
    TakeCurrentDirectoryOutOfDllSearch();
  } else if (std::strcmp(argv[1], "none") != 0) {
    return 2;
  }
  const HMODULE module = LoadLibraryA(argv[2]);
  char path[MAX_PATH] = "none";
  if (module != nullptr) GetModuleFileNameA(module, path, MAX_PATH);
  std::printf("%s\n", path);
  return 0;
}
