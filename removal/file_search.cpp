// Searching a pattern and visiting the files it names (file_search.h).
#include "file_search.h"

#include <cstddef>
#include <cstring>

#include "guarded_call.h"

namespace {

using platform::SearchHandle;

// An open file search, closed (through GuardedPlatformCall) exactly once: by Close on the way out
// of the loop, or when the guard goes if nothing closed it before.
struct AutoCloseSearch {
  SearchHandle Handle;

  explicit AutoCloseSearch(SearchHandle handle) : Handle(handle) {}
  ~AutoCloseSearch() { Close(); }
  AutoCloseSearch(const AutoCloseSearch&) = delete;
  AutoCloseSearch& operator=(const AutoCloseSearch&) = delete;

  void Close() {
    if (Handle == platform::kInvalidSearch) return;
    const SearchHandle handle = Handle;
    Handle = platform::kInvalidSearch;
    GuardedPlatformCall([handle] { return platform::FindClose(handle); });
  }
};

// Closes the search and says which step ended it. The close comes first: a caller that ends the
// process on the code (ExitProcess does not return) leaves nothing open.
SearchResult EndSearch(AutoCloseSearch& search, SearchEnd end, std::uint32_t code,
                       bool answered = false) {
  search.Close();
  return {end, code, answered};
}

}  // namespace

SearchResult VisitFiles(std::string_view pattern, FilesVisited which, FileVisitor visitor,
                        void* context) {
  // Refused rather than shortened: a cut pattern names other files.
  if (pattern.empty() || pattern.size() > MaxPatternBytes ||
      pattern.find('\0') != std::string_view::npos) {
    return {SearchEnd::Refused, 0, false};
  }

  char area[PatternAreaSize];
  std::size_t length = pattern.size();
  std::memcpy(area, pattern.data(), length);
  if (area[length - 1] == ':' || area[length - 1] == '\\') {
    std::memcpy(area + length, "*.*", 3);
    length += 3;
  }
  area[length] = '\0';

  platform::FindData found = {};
  const auto first = GuardedPlatformCall([&] { return platform::FindFirstFileA(area, &found); });
  // A search handle that came with an error is still a search: close it.
  AutoCloseSearch search(first.Value);
  if (first.Failed || first.Value == platform::kInvalidSearch) {
    return EndSearch(search, SearchEnd::FindFirst, first.Code,
                     first.Value != platform::kInvalidSearch);
  }

  // Only ':' and '\' end the directory part; the same area then takes each found file's path.
  std::size_t directoryLength = length;
  while (directoryLength > 0 && area[directoryLength - 1] != ':' &&
         area[directoryLength - 1] != '\\') {
    --directoryLength;
  }

  for (;;) {
    const std::uint32_t attributes = found.dwFileAttributes;
    if (which == FilesVisited::Plain ? IsPlainFile(attributes) : IsFile(attributes)) {
      const void* nul = std::memchr(found.cFileName, 0, sizeof found.cFileName);
      const std::size_t nameLength =
          nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - found.cFileName)
                         : sizeof found.cFileName;
      // A path that would not fit is never cut (the cut path could name another file).
      if (directoryLength + nameLength >= PatternAreaSize) {
        return EndSearch(search, SearchEnd::PathTooLong, 0);
      }
      std::memcpy(area + directoryLength, found.cFileName, nameLength);
      area[directoryLength + nameLength] = '\0';
      const std::uint32_t code = visitor(context, {area, directoryLength + nameLength}, attributes);
      if (code != 0) return EndSearch(search, SearchEnd::Visitor, code);
    }
    const auto next =
        GuardedPlatformCall([&] { return platform::FindNextFileA(search.Handle, &found); });
    // A "no next entry" that left no error code is still the end: the find data was not renewed,
    // and going on would visit the same entry forever.
    if (next.Failed || next.Value == 0) {
      return EndSearch(search, SearchEnd::FindNext, next.Code, next.Value != 0);
    }
  }
}
