// Plug-in removal: finds each supported host version's installation through the registry and
// deletes the file through which the plug-in was hooked into it.
//
// Portable: reaches the registry and file system only through platform.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform.h"

// One supported host version: where its installation is recorded and which file to delete there.
struct PluginTarget {
  std::string_view Version;
  std::string_view KeyPath;       // under HKEY_LOCAL_MACHINE, as stored (leading backslash)
  std::string_view RelativePath;  // appended to the trimmed "ConfigDir" value
};

inline constexpr std::string_view ConfigDirValueName = "ConfigDir";

inline constexpr PluginTarget PluginTargets[5] = {
    {"9.0", "\\SOFTWARE\\COREL\\CorelDRAW\\9.0", "Programs\\crlweb91.dll"},
    {"12.0", "\\SOFTWARE\\COREL\\CorelDRAW\\12.0", "Programs\\CRLCMNRES.dll"},
    {"13.0", "\\SOFTWARE\\COREL\\CorelDRAW\\13.0", "Draw\\Plugins\\CorelDRAWZentrova.cpg"},
    {"14.0", "\\SOFTWARE\\COREL\\CorelDRAW\\14.0", "Draw\\Plugins\\CorelDRAWZentrova.cpg"},
    {"15.0", "\\SOFTWARE\\COREL\\CorelDRAW\\15.0", "Draw\\Plugins\\CorelDRAWZentrova.cpg"},
};

// Bytes dropped from the end of every "ConfigDir" value before the relative path is appended.
inline constexpr std::uint32_t ConfigDirTrimBytes = 6;

inline constexpr std::uint32_t RegistryBufferSize = 1024;
inline constexpr std::uint32_t MaxPatternBytes = 256;
// Pattern, the "*.*" that may be appended, and the terminating NUL; also holds each found path.
inline constexpr std::uint32_t PatternAreaSize = MaxPatternBytes + 3 + 1;

// A text read from the registry: at most RegistryBufferSize bytes, never containing a NUL.
// Bytes[Length] is always 0, so Bytes can be handed to C APIs as it is.
struct RegistryText {
  char Bytes[RegistryBufferSize + 1];
  std::uint32_t Length;

  std::string_view View() const { return {Bytes, Length}; }
};

// The form's creation handler: removes the plug-in's file from every installed version, then
// closes the form with close code 1. Always answers 0. Ends the process with 255 on a fatal file
// error, without closing the form.
std::int32_t RemovePluginFiles(const FormHandle& form, void* createParams);

// Reads a registry value as text. Root 0 stands for HKEY_CURRENT_USER. Never fails: where the
// value cannot be read, the result is the default text (cut at its first NUL, at most 1023 bytes).
RegistryText ReadRegistryString(platform::RegKey root, std::string_view keyPath,
                                std::string_view valueName, std::string_view defaultText);

// Deletes every plain file (not hidden, system, volume label or directory) matching the pattern.
// A trailing "\" or ":" names every file in that directory or drive. Stops quietly at the first
// failure; ends the process with 255 on the fatal codes 7, 9 and 10.
void DeleteFilesByPattern(std::string_view pattern);

// Result of one platform file call made through GuardedPlatformCall.
template <typename Result>
struct GuardedResult {
  Result Value;
  bool Failed;         // the thread's last-error code was non-zero after the call
  std::uint32_t Code;  // that code
};

// Makes one platform file call with critical-error and open-file boxes suppressed, and reports it
// as failed exactly when it left a non-zero last-error code. Calls are serialised process-wide
// because the error mode they change is process-wide; the previous mode is restored before the
// next call can begin.
// The process-wide lock of GuardedPlatformCall. The program has one thread, so it is never
// contended; it keeps the set-call-restore sequence indivisible should that ever change.
inline std::atomic_flag GuardedCallLock = ATOMIC_FLAG_INIT;

template <typename Call>
auto GuardedPlatformCall(Call call) -> GuardedResult<decltype(call())> {
  while (GuardedCallLock.test_and_set(std::memory_order_acquire)) {
  }
  const std::uint32_t previousMode =
      platform::SetErrorMode(platform::kSemFailCriticalErrors | platform::kSemNoOpenFileErrorBox);
  platform::SetLastError(0);
  auto value = call();
  const std::uint32_t code = platform::GetLastError();
  platform::SetErrorMode(previousMode);
  GuardedCallLock.clear(std::memory_order_release);
  return {value, code != 0, code};
}
