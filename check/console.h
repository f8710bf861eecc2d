// The console operations the check program writes its answer through, waits for a key with, and
// converts its texts with.
//
// Portable, like platform.h: each behaves as its Win32 namesake. console_win.cpp binds them for
// the check program; the host tests' in-memory platform records what is written and read. Texts
// in UTF-16 are char16_t here, WCHAR there.
#pragma once

#include <cstdint>

namespace platform {

using FileHandle = std::uintptr_t;

// GetStdHandle's selectors: (DWORD)-10, -11 and -12.
constexpr std::uint32_t kStdInputHandle = 0xFFFFFFF6u;
constexpr std::uint32_t kStdOutputHandle = 0xFFFFFFF5u;
constexpr std::uint32_t kStdErrorHandle = 0xFFFFFFF4u;
// INVALID_HANDLE_VALUE: what GetStdHandle answers when it fails.
constexpr FileHandle kInvalidFileHandle = ~FileHandle{0};

// The process's standard handle: kInvalidFileHandle on failure (last error set), or null when the
// process has none (started without a console and without redirection).
FileHandle GetStdHandle(std::uint32_t which);

// Writes size bytes; answers non-zero on success with *written set. Synchronous: overlapped is
// always null here.
std::int32_t WriteFile(FileHandle file, const void* bytes, std::uint32_t size,
                       std::uint32_t* written, void* overlapped);

// ---- The console ----------------------------------------------------------------------------

// Answers non-zero, with the mode, exactly where the handle is one of a console's: its input or a
// screen buffer. Fails for a file, a pipe or a device.
std::int32_t GetConsoleMode(FileHandle console, std::uint32_t* mode);

// Writes count UTF-16 units to a console's screen buffer, whatever its code page; answers
// non-zero on success with *written set. Fails for a handle that is not a console's. reserved is
// always null.
std::int32_t WriteConsoleW(FileHandle console, const char16_t* units, std::uint32_t count,
                           std::uint32_t* written, void* reserved);

// The processes attached to the process's console: answers how many there are (their ids in
// processIds where count is enough for them all), or 0 on failure (no console).
std::uint32_t GetConsoleProcessList(std::uint32_t* processIds, std::uint32_t count);

// INPUT_RECORD's EventType values, and the fields of a key event the check reads.
constexpr std::uint16_t kKeyEvent = 0x0001;
constexpr std::uint16_t kMouseEvent = 0x0002;
constexpr std::uint16_t kWindowBufferSizeEvent = 0x0004;
constexpr std::uint16_t kMenuEvent = 0x0008;
constexpr std::uint16_t kFocusEvent = 0x0010;
struct InputRecord {
  std::uint16_t EventType;
  std::int32_t KeyDown;          // key events: non-zero when the key went down
  std::uint16_t VirtualKeyCode;  // key events: VK_*
};
// A read takes at most this many records.
constexpr std::uint32_t kMostInputRecords = 8;

// Takes up to length (at most kMostInputRecords) records from a console's input, waiting until
// there is at least one; answers non-zero on success with *read set.
std::int32_t ReadConsoleInputW(FileHandle input, InputRecord* records, std::uint32_t length,
                               std::uint32_t* read);

// ---- Code pages ---------------------------------------------------------------------------------

// CP_ACP: the system's ANSI code page, the one the "A" functions and the registry's values use.
constexpr std::uint32_t kCodePageAnsi = 0;

// Converts byteCount bytes (at least one) of the code page to UTF-16; answers the units written
// to units (at most unitCount), or with unitCount 0 the units needed; 0 on failure
// (ERROR_INSUFFICIENT_BUFFER where unitCount is too small).
std::int32_t MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* bytes,
                                 std::int32_t byteCount, char16_t* units, std::int32_t unitCount);

// Converts unitCount UTF-16 units (at least one) to the code page; answers the bytes written to
// bytes (at most byteCount), or with byteCount 0 the bytes needed; 0 on failure. A character the
// code page cannot hold becomes its default character or a look-alike ("best fit").
std::int32_t WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags, const char16_t* units,
                                 std::int32_t unitCount, char* bytes, std::int32_t byteCount,
                                 const char* defaultChar, std::int32_t* usedDefaultChar);

// The LANGID of the user's interface language (0x0409 English, United States; 0x0804 Chinese,
// PRC).
std::uint16_t GetUserDefaultUILanguage();

}  // namespace platform
