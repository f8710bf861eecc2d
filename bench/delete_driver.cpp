// Deletion-cost driver: runs the removal's DeleteFilesByPattern once on every file of C:\bench.
//
// With one argument, it also writes the time spent inside that call, in microseconds, to the file
// the argument names, so the cost per file can be told apart from the process start-up.
#include <windows.h>

#include <cstdio>

#include "removal.h"

// The removal closes the form it ran in through this; the driver has no form.
void CloseForm(FormHandle, std::int32_t) {}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  DeleteFilesByPattern("C:\\bench\\*.*");
  QueryPerformanceCounter(&end);

  if (commandLine != nullptr && commandLine[0] != '\0') {
    if (std::FILE* out = std::fopen(commandLine, "w")) {
      const long long micros = (end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
      std::fprintf(out, "%lld\n", micros);
      std::fclose(out);
    }
  }
  return 0;
}
