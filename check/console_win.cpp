// Win32 binding of the check program's console operations.
#include <windows.h>

#include "console.h"

namespace platform {

static_assert(sizeof(FileHandle) == sizeof(HANDLE), "handles travel as integers of their size");
static_assert(sizeof(char16_t) == sizeof(WCHAR), "UTF-16 units travel as they are");
static_assert(CP_ACP == kCodePageAnsi && KEY_EVENT == kKeyEvent && MOUSE_EVENT == kMouseEvent &&
                  WINDOW_BUFFER_SIZE_EVENT == kWindowBufferSizeEvent && MENU_EVENT == kMenuEvent &&
                  FOCUS_EVENT == kFocusEvent,
              "the portable values are Windows' own");

namespace {

HANDLE Handle(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

}  // namespace

FileHandle GetStdHandle(std::uint32_t which) {
  return reinterpret_cast<FileHandle>(::GetStdHandle(which));
}

std::int32_t WriteFile(FileHandle file, const void* bytes, std::uint32_t size,
                       std::uint32_t* written, void* overlapped) {
  DWORD count = 0;
  const BOOL result =
      ::WriteFile(Handle(file), bytes, size, &count, static_cast<OVERLAPPED*>(overlapped));
  *written = count;
  return result;
}

std::int32_t GetConsoleMode(FileHandle console, std::uint32_t* mode) {
  DWORD got = 0;
  const BOOL result = ::GetConsoleMode(Handle(console), &got);
  *mode = got;
  return result;
}

std::int32_t WriteConsoleW(FileHandle console, const char16_t* units, std::uint32_t count,
                           std::uint32_t* written, void* reserved) {
  DWORD done = 0;
  const BOOL result = ::WriteConsoleW(Handle(console), units, count, &done, reserved);
  *written = done;
  return result;
}

std::uint32_t GetConsoleProcessList(std::uint32_t* processIds, std::uint32_t count) {
  static_assert(sizeof(DWORD) == sizeof(std::uint32_t), "process ids are DWORDs");
  return ::GetConsoleProcessList(reinterpret_cast<DWORD*>(processIds), count);
}

std::int32_t ReadConsoleInputW(FileHandle input, InputRecord* records, std::uint32_t length,
                               std::uint32_t* read) {
  INPUT_RECORD got[kMostInputRecords];
  if (length > kMostInputRecords) length = kMostInputRecords;
  DWORD count = 0;
  const BOOL result = ::ReadConsoleInputW(Handle(input), got, length, &count);
  if (count > length) count = length;
  for (DWORD i = 0; i < count; ++i) {
    const bool key = got[i].EventType == KEY_EVENT;
    records[i] = {got[i].EventType, key ? got[i].Event.KeyEvent.bKeyDown : 0,
                  key ? got[i].Event.KeyEvent.wVirtualKeyCode : WORD{0}};
  }
  *read = count;
  return result;
}

std::int32_t MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* bytes,
                                 std::int32_t byteCount, char16_t* units, std::int32_t unitCount) {
  return ::MultiByteToWideChar(codePage, flags, bytes, byteCount, reinterpret_cast<WCHAR*>(units),
                               unitCount);
}

std::int32_t WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags, const char16_t* units,
                                 std::int32_t unitCount, char* bytes, std::int32_t byteCount,
                                 const char* defaultChar, std::int32_t* usedDefaultChar) {
  BOOL used = FALSE;
  const int result = ::WideCharToMultiByte(codePage, flags, reinterpret_cast<const WCHAR*>(units),
                                           unitCount, bytes, byteCount, defaultChar,
                                           usedDefaultChar != nullptr ? &used : nullptr);
  if (usedDefaultChar != nullptr) *usedDefaultChar = used;
  return result;
}

std::uint16_t GetUserDefaultUILanguage() {
  return ::GetUserDefaultUILanguage();
}

}  // namespace platform
