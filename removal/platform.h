// The registry and file-system operations the plug-in removal reaches, and nothing else.
//
// This header is portable: it names no Windows header. The exe links platform_win.cpp, which
// forwards each operation to the Win32 function of the same name; host tests link an in-memory
// registry and file system that implements the same declarations.
//
// Handles are plain integers here. Every operation behaves as its Win32 namesake: results,
// error codes and the thread's last-error value mean what they mean there. The Win32 error codes
// and file attribute bits that the removal, the check program and the tests' in-memory platform
// name are defined here, once each.
#pragma once

#include <cstdint>

namespace platform {

using RegKey = std::uintptr_t;
using SearchHandle = std::uintptr_t;

// The predefined roots. Windows defines them as negative 32-bit values widened to a handle, so a
// 64-bit process sees them sign-extended (0xFFFFFFFF80000002); a 32-bit one sees 0x80000002.
constexpr RegKey PredefinedRoot(std::int32_t value) {
  return static_cast<RegKey>(static_cast<std::intptr_t>(value));
}
constexpr RegKey kHkeyCurrentUser = PredefinedRoot(-0x7FFFFFFF);   // 0x80000001
constexpr RegKey kHkeyLocalMachine = PredefinedRoot(-0x7FFFFFFE);  // 0x80000002
// INVALID_HANDLE_VALUE: what FindFirstFileA answers when it opened nothing.
constexpr SearchHandle kInvalidSearch = ~SearchHandle{0};

constexpr std::uint32_t kKeyRead = 0x20019;
constexpr std::uint32_t kRegSz = 1;

constexpr std::uint32_t kErrorSuccess = 0;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorArenaTrashed = 7;
constexpr std::uint32_t kErrorNotEnoughMemory = 8;
constexpr std::uint32_t kErrorInvalidBlock = 9;
constexpr std::uint32_t kErrorBadEnvironment = 10;
constexpr std::uint32_t kErrorNoMoreFiles = 18;
constexpr std::uint32_t kErrorWriteFault = 29;
constexpr std::uint32_t kErrorBadNetPath = 53;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorInvalidName = 123;
constexpr std::uint32_t kErrorBadPathname = 161;
constexpr std::uint32_t kErrorFilenameExcedRange = 206;
constexpr std::uint32_t kErrorMoreData = 234;

// FILE_ATTRIBUTE_* bits of FindData's dwFileAttributes.
constexpr std::uint32_t kAttrReadOnly = 0x01;
constexpr std::uint32_t kAttrHidden = 0x02;
constexpr std::uint32_t kAttrSystem = 0x04;
constexpr std::uint32_t kAttrVolumeLabel = 0x08;
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrArchive = 0x20;
constexpr std::uint32_t kAttrNormal = 0x80;

constexpr std::uint32_t kSemFailCriticalErrors = 0x0001;
constexpr std::uint32_t kSemNoOpenFileErrorBox = 0x8000;

// MAX_PATH: a path handed to an ANSI file function, its NUL included, fits in this many bytes.
constexpr std::uint32_t kMaxPath = 260;

// The two members of WIN32_FIND_DATAA the removal reads.
struct FindData {
  std::uint32_t dwFileAttributes;
  char cFileName[kMaxPath];  // the entry's long name, NUL-terminated, without its directory
};

// Registry, read only. Results are Win32 error codes (0 = success); the last-error value is not
// part of their contract. A key opened with RegOpenKeyExA is the caller's to close.
std::int32_t RegOpenKeyExA(RegKey root, const char* subKey, std::uint32_t options,
                           std::uint32_t access, RegKey* key);
std::int32_t RegQueryValueExA(RegKey key, const char* valueName, std::uint32_t* reserved,
                              std::uint32_t* type, std::uint8_t* data, std::uint32_t* size);
std::int32_t RegCloseKey(RegKey key);

// File search and deletion. FindFirstFileA answers kInvalidSearch when nothing was opened; any
// other answer is a search the caller must close with FindClose. The others answer non-zero on
// success. Each sets the thread's last-error value as Win32 does.
SearchHandle FindFirstFileA(const char* pattern, FindData* data);
std::int32_t FindNextFileA(SearchHandle search, FindData* data);
std::int32_t FindClose(SearchHandle search);
std::int32_t DeleteFileA(const char* path);

// Process error mode (SetErrorMode answers the previous one) and the thread's last-error value.
std::uint32_t SetErrorMode(std::uint32_t mode);
void SetLastError(std::uint32_t code);
std::uint32_t GetLastError();

// Ends the process at once with the given exit code.
[[noreturn]] void ExitProcess(std::uint32_t code);

}  // namespace platform
