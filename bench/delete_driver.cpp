// Deletion-cost driver: runs the removal's DeleteFilesByPattern once on every file of C:\bench,
// started the way the uninstaller is (its own entry, no C runtime start-up).
//
// With one argument, it also writes the time spent inside that call, in microseconds, to the file
// the argument names, so the cost per file can be told apart from the process start-up.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "removal.h"

namespace {

// Writes the number in decimal and a line end to a new file at path.
void WriteNumber(const wchar_t* path, std::uint64_t value) {
  char text[24];
  char* end = text + sizeof text;
  char* p = end;
  *--p = '\n';
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  HANDLE file =
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, p, static_cast<DWORD>(end - p), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" __attribute__((force_align_arg_pointer)) void WINAPI BenchDeleteEntry() {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  DeleteFilesByPattern("C:\\bench\\*.*");
  QueryPerformanceCounter(&end);

  int count = 0;
  if (wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
    if (count > 1) {
      WriteNumber(arguments[1], static_cast<std::uint64_t>(end.QuadPart - start.QuadPart) *
                                    1000000 / static_cast<std::uint64_t>(frequency.QuadPart));
    }
    LocalFree(arguments);
  }
  ExitProcess(0);
}
