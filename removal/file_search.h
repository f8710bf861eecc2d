// Searching a pattern and visiting the files it names, every search call guarded
// (guarded_call.h): the removal deletes what it visits, the check program reports it. Nothing here
// deletes a file. Portable, over platform.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform.h"

// The longest pattern searched, in bytes. A longer one is refused, never shortened.
inline constexpr std::uint32_t MaxPatternBytes = 256;
// Pattern, the "*.*" that may be appended, and the terminating NUL; also holds each found path.
inline constexpr std::uint32_t PatternAreaSize = MaxPatternBytes + 3 + 1;
static_assert(PatternAreaSize == platform::kMaxPath,
              "a found path fits the work area exactly when it fits MAX_PATH");

// The file filter: the removal deletes plain files only. Hidden and system files are left alone;
// directories and volume labels are not files at all.
inline constexpr std::uint32_t kAttrHiddenOrSystem = platform::kAttrHidden | platform::kAttrSystem;
inline constexpr std::uint32_t kAttrNotAFile =
    platform::kAttrVolumeLabel | platform::kAttrDirectory;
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
