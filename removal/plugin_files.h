// Where the plug-in's files are: the table of supported host versions, the registry read, the
// pattern derived from each version's "ConfigDir" value, and the search for the plain files a
// pattern names. The uninstaller deletes what this finds; the check program reports it. Nothing
// here deletes a file, so a program that links only this never imports a deleting call.
//
// Portable: reaches the registry and file system only through platform.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform.h"

// ---- The versions -----------------------------------------------------------------------------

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

constexpr std::uint32_t LongestRelativePath() {
  std::uint32_t longest = 0;
  for (const PluginTarget& target : PluginTargets) {
    if (target.RelativePath.size() > longest) {
      longest = static_cast<std::uint32_t>(target.RelativePath.size());
    }
  }
  return longest;
}

// Bytes dropped from the end of every "ConfigDir" value before the relative path is appended.
// A value shorter than this (but not empty) is not a folder this program ever wrote: its row is
// skipped.
inline constexpr std::uint32_t ConfigDirTrimBytes = 6;

// ---- Reading the registry ---------------------------------------------------------------------

inline constexpr std::uint32_t RegistryBufferSize = 1024;
// Key paths (after trimming) and value names are handed to the registry as C strings built in
// buffers of this size, NUL included; a longer one is not read at all rather than read cut short.
inline constexpr std::uint32_t RegistryNameBufferSize = 1024;

// A text read from the registry: at most RegistryBufferSize bytes, never containing a NUL.
// Bytes[Length] is always 0, so Bytes can be handed to C APIs as it is.
struct RegistryText {
  char Bytes[RegistryBufferSize + 1];
  std::uint32_t Length;

  std::string_view View() const { return {Bytes, Length}; }
};

// How a registry read ended.
enum class RegistryReadEnd {
  Read,           // the value's data is the text
  NameNotPassed,  // the key path or value name does not fit its buffer whole: nothing was asked
  OpenFailed,     // RegOpenKeyExA answered Status
  QueryFailed,    // RegQueryValueExA answered Status (ERROR_MORE_DATA: the value is too long)
};

// A registry read with how it ended. Text is the default text wherever the value was not read.
struct RegistryRead {
  RegistryText Text;
  RegistryReadEnd End;
  std::int32_t Status;  // the registry's answer at the step that ended the read (0 when Read)
};

// Reads a registry value as text and says how the read ended. Root 0 stands for
// HKEY_CURRENT_USER. Data of any type is taken as bytes, cut at its first NUL; where the value
// cannot be read, the text is the default text (cut at its first NUL, at most 1023 bytes). The
// key is closed before this returns.
RegistryRead ReadRegistryValue(platform::RegKey root, std::string_view keyPath,
                               std::string_view valueName, std::string_view defaultText);

// The same read for callers that only want the text. Never fails.
RegistryText ReadRegistryString(platform::RegKey root, std::string_view keyPath,
                                std::string_view valueName, std::string_view defaultText);

// ---- From a version to the pattern the removal searches ---------------------------------------

inline constexpr std::uint32_t MaxPatternBytes = 256;
// Pattern, the "*.*" that may be appended, and the terminating NUL; also holds each found path.
inline constexpr std::uint32_t PatternAreaSize = MaxPatternBytes + 3 + 1;
static_assert(PatternAreaSize == platform::kMaxPath,
              "a found path fits the work area exactly when it fits MAX_PATH");

// One version as the removal sees it: its "ConfigDir" value as read, and the pattern derived
// from it. The pattern may be longer than MaxPatternBytes; the search refuses such a one.
struct PluginLocation {
  RegistryRead ConfigDir;
  bool HasPattern;  // false: the value is empty (not installed) or shorter than six bytes
  char Pattern[RegistryBufferSize + LongestRelativePath()];
  std::uint32_t PatternLength;

  std::string_view PatternView() const { return {Pattern, PatternLength}; }
};

// Reads the version's "ConfigDir" under HKEY_LOCAL_MACHINE and derives its pattern: the value
// less exactly its last six bytes, as they are, then the row's relative path. Nothing is
// normalised: no separator is added or removed, and nothing is expanded.
void LocatePlugin(const PluginTarget& target, PluginLocation* location);

// ---- Guarded file calls -----------------------------------------------------------------------

// Platform codes that end the uninstaller when a guarded search or deletion reports them.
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
// programs have one thread, so it is never contended.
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

// ---- Searching a pattern ----------------------------------------------------------------------

// The file filter: the removal deletes plain files only. Hidden and system files are left alone;
// directories and volume labels are not files at all.
inline constexpr std::uint32_t kAttrHiddenOrSystem = 0x06;
inline constexpr std::uint32_t kAttrNotAFile = 0x18;  // volume label, directory
constexpr bool IsFile(std::uint32_t attributes) {
  return (attributes & kAttrNotAFile) == 0;
}
constexpr bool IsPlainFile(std::uint32_t attributes) {
  return IsFile(attributes) && (attributes & kAttrHiddenOrSystem) == 0;
}

// Called with the whole path of each file a search visits, as a NUL-terminated text in the
// search's work area (valid only during the call), and the file's attributes. Answers 0 to go
// on, or a non-zero platform code that ends the search.
using FileVisitor = std::uint32_t (*)(void* context, std::string_view path,
                                      std::uint32_t attributes);

// Which files a search visits.
enum class FilesVisited {
  Plain,  // the files the removal deletes (IsPlainFile)
  All,    // every file, hidden and system ones too (IsFile)
};

// Which step ended a search.
enum class SearchEnd {
  Refused,      // empty, longer than MaxPatternBytes, or holding a NUL: no platform call made
  FindFirst,    // FindFirstFileA failed, or opened nothing
  FindNext,     // FindNextFileA failed: with code 18 (ERROR_NO_MORE_FILES), the end of the list
  Visitor,      // the visitor answered Code
  PathTooLong,  // a visited file's whole path would not fit MAX_PATH; it was not visited
};

struct SearchResult {
  SearchEnd End;
  std::uint32_t Code;  // the last-error code the ending step left, or the visitor's answer
  bool Answered;       // the ending search call answered success all the same (FindFirstFileA a
                       // search handle, FindNextFileA non-zero) while leaving Code behind
};

// Searches the pattern and visits the files it names, in the platform's order. A trailing "\" or
// ":" names every file in that directory or drive. Every search call is guarded; the search is
// closed (a failed close ignored) before this returns, on every path.
SearchResult VisitFiles(std::string_view pattern, FilesVisited which, FileVisitor visitor,
                        void* context);
