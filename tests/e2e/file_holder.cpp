// Test program for the file-in-use case: keeps a file open, as a running host application keeps
// its plug-in open, until told to let go.
//
//   file_holder FILE READY RELEASE
//
// Opens FILE for reading and shares it for reading and writing but not for deletion, so that a
// deletion fails with a sharing violation while it holds the file. Then creates the file READY and
// waits until the file RELEASE exists, closes FILE and ends with 0. Ends with 2 when FILE cannot
// be opened or READY made, 3 when no release comes within ten minutes (a test that runs the
// uninstaller many times while the file is held, emulated on a loaded machine, takes minutes).
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 2;
  const HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 2;
  CloseHandle(ready);
  for (int waited = 0; GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; waited += 50) {
    if (waited >= 600000) return 3;
    Sleep(50);
  }
  CloseHandle(held);
  return 0;
}
