// Win32 binding of the check program's console operations.
#include <windows.h>

#include "console.h"

namespace platform {

static_assert(sizeof(FileHandle) == sizeof(HANDLE), "handles travel as integers of their size");

FileHandle GetStdHandle(std::uint32_t which) {
  return reinterpret_cast<FileHandle>(::GetStdHandle(which));
}

std::int32_t WriteFile(FileHandle file, const void* bytes, std::uint32_t size,
                       std::uint32_t* written, void* overlapped) {
  DWORD count = 0;
  const BOOL result = ::WriteFile(reinterpret_cast<HANDLE>(file), bytes, size, &count,
                                  static_cast<OVERLAPPED*>(overlapped));
  *written = count;
  return result;
}

}  // namespace platform
