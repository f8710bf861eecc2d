// Deletion-cost driver: runs the removal's DeleteFilesByPattern once on every file of C:\bench,
// started the way the uninstaller is (its own entry, no C runtime start-up).
//
// With one argument, it also writes the time spent inside that call, in microseconds, to the file
// the argument names, so the cost per file can be told apart from the process start-up.
#include <windows.h>

#include <cstdint>

#include "removal.h"

namespace {

// The command line after the program name (quoted or not) and the blanks that follow it.
const char* Argument(const char* commandLine) {
  const char* p = commandLine;
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// Writes the number in decimal and a line end to a new file at path.
void WriteNumber(const char* path, std::uint64_t value) {
  char text[24];
  char* end = text + sizeof text;
  char* p = end;
  *--p = '\n';
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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

  const char* timeFile = Argument(GetCommandLineA());
  if (*timeFile != '\0') {
    WriteNumber(timeFile, static_cast<std::uint64_t>(end.QuadPart - start.QuadPart) * 1000000 /
                              static_cast<std::uint64_t>(frequency.QuadPart));
  }
  ExitProcess(0);
}
