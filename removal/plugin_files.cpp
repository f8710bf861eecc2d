// Where the plug-in's files are: the registry read, the pattern derived from "ConfigDir", and the
// search that visits the files a pattern names. Shared by the uninstaller and the check.
#include "plugin_files.h"

#include <cstddef>
#include <cstring>

namespace {

using platform::SearchHandle;

bool HoldsNul(std::string_view text) {
  return !text.empty() && std::memchr(text.data(), 0, text.size()) != nullptr;
}

// Copies text into buffer as a C string. Refuses (false) a text that does not fit with its NUL or
// that holds a NUL itself: either way the registry would be handed a different name.
bool CopyCString(std::string_view text, char* buffer, std::size_t bufferSize) {
  if (text.size() >= bufferSize || HoldsNul(text)) return false;
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return true;
}

// Sets text to bytes cut at their first NUL.
void SetText(RegistryText& text, const void* bytes, std::size_t length) {
  if (length != 0) {
    if (const void* nul = std::memchr(bytes, 0, length)) {
      length =
          static_cast<std::size_t>(static_cast<const char*>(nul) - static_cast<const char*>(bytes));
    }
    std::memcpy(text.Bytes, bytes, length);
  }
  text.Bytes[length] = '\0';
  text.Length = static_cast<std::uint32_t>(length);
}

// Removes the whole leading run of backslashes, then the whole trailing run.
std::string_view TrimBackslashes(std::string_view path) {
  const std::size_t first = path.find_first_not_of('\\');
  if (first == std::string_view::npos) return {};
  const std::size_t last = path.find_last_not_of('\\');
  // Built directly rather than with substr, whose range check would link in the exception
  // machinery the programs otherwise do without.
  return {path.data() + first, last - first + 1};
}

// An open file search, closed (through GuardedPlatformCall) exactly once: by Close on the way out
// of the loop, or by the destructor if nothing closed it before.
struct SearchGuard {
  SearchHandle Handle;

  explicit SearchGuard(SearchHandle handle) : Handle(handle) {}
  ~SearchGuard() { Close(); }
  SearchGuard(const SearchGuard&) = delete;
  SearchGuard& operator=(const SearchGuard&) = delete;

  void Close() {
    if (Handle == platform::kInvalidSearch) return;
    const SearchHandle handle = Handle;
    Handle = platform::kInvalidSearch;
    GuardedPlatformCall([handle] { return platform::FindClose(handle); });
  }
};

// Closes the search and says which step ended it. The close comes first: a caller that ends the
// process on the code (ExitProcess does not return) leaves nothing open.
SearchResult EndSearch(SearchGuard& search, SearchEnd end, std::uint32_t code,
                       bool answered = false) {
  search.Close();
  return {end, code, answered};
}

}  // namespace

RegistryRead ReadRegistryValue(platform::RegKey root, std::string_view keyPath,
                               std::string_view valueName, std::string_view defaultText) {
  if (root == 0) root = platform::kHkeyCurrentUser;

  RegistryRead result = {};
  SetText(result.Text, defaultText.data(),
          defaultText.size() < RegistryBufferSize ? defaultText.size() : RegistryBufferSize - 1);

  // A name that cannot be passed whole is not read at all: a shortened key path could name a
  // different key.
  const std::string_view trimmed = TrimBackslashes(keyPath);
  char subKey[RegistryNameBufferSize];
  char name[RegistryNameBufferSize];
  if (!CopyCString(trimmed, subKey, sizeof subKey) || !CopyCString(valueName, name, sizeof name)) {
    result.End = RegistryReadEnd::NameNotPassed;
    return result;
  }

  platform::RegKey key = 0;
  result.Status = platform::RegOpenKeyExA(root, trimmed.empty() ? nullptr : subKey, 0,
                                          platform::kKeyRead, &key);
  if (result.Status != platform::kErrorSuccess) {
    result.End = RegistryReadEnd::OpenFailed;
    return result;
  }
  std::uint8_t data[RegistryBufferSize] = {};
  std::uint32_t type = platform::kRegSz;
  std::uint32_t size = RegistryBufferSize;
  result.Status = platform::RegQueryValueExA(key, valueName.empty() ? nullptr : name, nullptr,
                                             &type, data, &size);
  platform::RegCloseKey(key);

  // Only the bytes the query reported are data; whatever else is in the buffer (or anything a
  // failed query left there) is not part of the value.
  if (result.Status != platform::kErrorSuccess) {
    result.End = RegistryReadEnd::QueryFailed;
    return result;
  }
  SetText(result.Text, data, size < RegistryBufferSize ? size : RegistryBufferSize);
  result.End = RegistryReadEnd::Read;
  return result;
}

RegistryText ReadRegistryString(platform::RegKey root, std::string_view keyPath,
                                std::string_view valueName, std::string_view defaultText) {
  return ReadRegistryValue(root, keyPath, valueName, defaultText).Text;
}

void LocatePlugin(const PluginTarget& target, PluginLocation* location) {
  location->ConfigDir =
      ReadRegistryValue(platform::kHkeyLocalMachine, target.KeyPath, ConfigDirValueName, {});
  const RegistryText& value = location->ConfigDir.Text;
  location->PatternLength = 0;
  // Empty: the version is not installed. One to five bytes: not a folder, so there is nothing
  // sensible to drop six bytes from.
  location->HasPattern = value.Length >= ConfigDirTrimBytes;
  if (!location->HasPattern) return;

  // The last six bytes are dropped as they are, with no separator added or removed.
  const std::size_t kept = value.Length - ConfigDirTrimBytes;
  std::memcpy(location->Pattern, value.Bytes, kept);
  std::memcpy(location->Pattern + kept, target.RelativePath.data(), target.RelativePath.size());
  location->PatternLength = static_cast<std::uint32_t>(kept + target.RelativePath.size());
}

SearchResult VisitFiles(std::string_view pattern, FilesVisited which, FileVisitor visitor,
                        void* context) {
  // Refused rather than shortened: a cut pattern names other files.
  if (pattern.empty() || pattern.size() > MaxPatternBytes || HoldsNul(pattern)) {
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
  SearchGuard search(first.Value);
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
