// A DLL that says it was loaded: on process attach it appends its own path, and a line break, in
// UTF-16 to the file PLANTED_MARKER_LOG names. Copies of it are planted under the names of DLLs
// a program loads (tests/e2e/test_planted_dlls.py). It imports kernel32 alone, and so never
// draws in another planted copy; it loads whatever it is named, without exports, and returns
// TRUE, so that a program that took it goes on and the test names every copy that ran.
#include <windows.h>

extern "C" BOOL WINAPI MarkerEntry(HINSTANCE module, DWORD reason, void*) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t log[MAX_PATH];
  const DWORD logLength = GetEnvironmentVariableW(L"PLANTED_MARKER_LOG", log, MAX_PATH);
  if (logLength == 0 || logLength >= MAX_PATH) return TRUE;
  wchar_t path[MAX_PATH + 1];
  DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  path[length++] = L'\n';
  const HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return TRUE;
  DWORD written = 0;
  WriteFile(file, path, length * sizeof path[0], &written, nullptr);
  CloseHandle(file);
  return TRUE;
}
