// Plug-in removal: finds each supported host version's installation through the registry and
// deletes the file through which the plug-in was hooked into it.
//
// Portable: reaches the registry and file system only through platform.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform.h"

// ---- Provided by the application shell --------------------------------------------------------

// The form that runs the removal, as the window system names it. On Windows this is exactly HWND.
struct HWND__;
using FormHandle = HWND__*;

// Destroys the form (which ends its message loop) and records the close code.
void CloseForm(FormHandle form, std::int32_t closeCode);

// ---- The removal ------------------------------------------------------------------------------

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
// A value shorter than this (but not empty) is not a folder this program ever wrote: its row is
// skipped.
inline constexpr std::uint32_t ConfigDirTrimBytes = 6;

inline constexpr std::uint32_t RegistryBufferSize = 1024;
// Key paths (after trimming) and value names are handed to the registry as C strings built in
// buffers of this size, NUL included; a longer one is not read at all rather than read cut short.
inline constexpr std::uint32_t RegistryNameBufferSize = 1024;

inline constexpr std::uint32_t MaxPatternBytes = 256;
// Pattern, the "*.*" that may be appended, and the terminating NUL; also holds each found path.
inline constexpr std::uint32_t PatternAreaSize = MaxPatternBytes + 3 + 1;
static_assert(PatternAreaSize == platform::kMaxPath,
              "a found path fits the work area exactly when it fits MAX_PATH");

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
// Data of any type is taken as bytes, cut at its first NUL.
RegistryText ReadRegistryString(platform::RegKey root, std::string_view keyPath,
                                std::string_view valueName, std::string_view defaultText);

// Deletes every plain file (not hidden, system, volume label or directory) matching the pattern.
// A trailing "\" or ":" names every file in that directory or drive. Patterns longer than
// MaxPatternBytes, or holding a NUL, are refused without a platform call. Stops quietly at the
// first failure; ends the process with 255 on a fatal code (IsFatalFileError).
void DeleteFilesByPattern(std::string_view pattern);

// Platform codes that end the process when a guarded search or deletion reports them.
constexpr bool IsFatalFileError(std::uint32_t code) {
  return code == platform::kErrorArenaTrashed || code == platform::kErrorInvalidBlock ||
         code == platform::kErrorBadEnvironment;
}

// Result of one platform file call made through GuardedPlatformCall.
template <typename Result>
struct GuardedResult {
  Result Value;
  bool Failed;         // the thread's last-error code was non-zero after the call
  std::uint32_t Code;  // that code
};

// The process-wide lock of GuardedPlatformCall: one guarded call at a time, so that one call's
// restoring of the error mode cannot undo the mode another is running under. It orders guarded
// calls among themselves only; code that sets the error mode outside them is not held by it. The
// program has one thread, so it is never contended.
inline std::atomic_flag GuardedCallLock = ATOMIC_FLAG_INIT;

// Holds GuardedCallLock for one guarded call.
struct GuardedCallLockHolder {
  GuardedCallLockHolder() {
    while (GuardedCallLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~GuardedCallLockHolder() { GuardedCallLock.clear(std::memory_order_release); }
  GuardedCallLockHolder(const GuardedCallLockHolder&) = delete;
  GuardedCallLockHolder& operator=(const GuardedCallLockHolder&) = delete;
};

// Makes one platform file call with critical-error and open-file boxes suppressed, and reports it
// as failed exactly when it left a non-zero last-error code (the call's own answer is the
// caller's to weigh). Calls are serialised process-wide because the error mode they change is
// process-wide; the previous mode is restored before the next call can begin.
template <typename Call>
auto GuardedPlatformCall(Call call) -> GuardedResult<decltype(call())> {
  GuardedCallLockHolder lock;
  const std::uint32_t previousMode =
      platform::SetErrorMode(platform::kSemFailCriticalErrors | platform::kSemNoOpenFileErrorBox);
  platform::SetLastError(0);
  auto value = call();
  const std::uint32_t code = platform::GetLastError();
  platform::SetErrorMode(previousMode);
  return {value, code != 0, code};
}
