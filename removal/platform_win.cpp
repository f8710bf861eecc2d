// Win32 binding of the platform operations that look (registry, file search, error mode, last
// error, exit): each forwards to its namesake. The one that deletes is in platform_win_delete.cpp,
// so that a program that only looks does not import it. Nothing may run between a file call and
// the caller's GetLastError that could change the last-error value, so the copies out of
// WIN32_FIND_DATAA are plain memory moves.
#include <windows.h>

#include <cstring>

#include "platform.h"

namespace {

HKEY ToKey(platform::RegKey key) {
  return reinterpret_cast<HKEY>(key);
}

HANDLE ToHandle(platform::SearchHandle search) {
  return reinterpret_cast<HANDLE>(search);
}

void CopyFindData(const WIN32_FIND_DATAA& from, platform::FindData* to) {
  static_assert(sizeof to->cFileName == sizeof from.cFileName, "cFileName is MAX_PATH bytes");
  to->dwFileAttributes = from.dwFileAttributes;
  std::memcpy(to->cFileName, from.cFileName, sizeof to->cFileName);
}

}  // namespace

namespace platform {

static_assert(sizeof(RegKey) == sizeof(HKEY) && sizeof(SearchHandle) == sizeof(HANDLE),
              "handles travel as integers of their own size");

std::int32_t RegOpenKeyExA(RegKey root, const char* subKey, std::uint32_t options,
                           std::uint32_t access, RegKey* key) {
  HKEY opened = nullptr;
  const LONG status = ::RegOpenKeyExA(ToKey(root), subKey, options, access, &opened);
  *key = reinterpret_cast<RegKey>(opened);
  return status;
}

std::int32_t RegQueryValueExA(RegKey key, const char* valueName, std::uint32_t* reserved,
                              std::uint32_t* type, std::uint8_t* data, std::uint32_t* size) {
  // DWORD is unsigned long here, a different type from std::uint32_t of the same width.
  DWORD typeValue = type != nullptr ? *type : 0;
  DWORD sizeValue = size != nullptr ? *size : 0;
  const LONG status = ::RegQueryValueExA(ToKey(key), valueName, reinterpret_cast<LPDWORD>(reserved),
                                         type != nullptr ? &typeValue : nullptr, data,
                                         size != nullptr ? &sizeValue : nullptr);
  if (type != nullptr) *type = typeValue;
  if (size != nullptr) *size = sizeValue;
  return status;
}

std::int32_t RegCloseKey(RegKey key) {
  return ::RegCloseKey(ToKey(key));
}

SearchHandle FindFirstFileA(const char* pattern, FindData* data) {
  WIN32_FIND_DATAA found = {};
  const HANDLE search = ::FindFirstFileA(pattern, &found);
  CopyFindData(found, data);
  return reinterpret_cast<SearchHandle>(search);
}

std::int32_t FindNextFileA(SearchHandle search, FindData* data) {
  WIN32_FIND_DATAA found = {};
  const BOOL result = ::FindNextFileA(ToHandle(search), &found);
  if (result) CopyFindData(found, data);
  return result;
}

std::int32_t FindClose(SearchHandle search) {
  return ::FindClose(ToHandle(search));
}

std::uint32_t SetErrorMode(std::uint32_t mode) {
  return ::SetErrorMode(mode);
}

void SetLastError(std::uint32_t code) {
  ::SetLastError(code);
}

std::uint32_t GetLastError() {
  return ::GetLastError();
}

void ExitProcess(std::uint32_t code) {
  ::ExitProcess(code);
}

}  // namespace platform
