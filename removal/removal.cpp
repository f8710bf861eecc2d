// Plug-in removal: reads each supported version's "ConfigDir" from the registry, derives the
// plug-in's file below it and deletes that file. Failures make the removal do less, silently;
// only the fatal file codes end the process.
#include "removal.h"

#include <cstddef>
#include <cstring>

namespace {

using platform::SearchHandle;

// Hidden, system, volume label and directory: entries that are never deleted. Read-only entries
// are attempted, and their failed deletion ends the pattern.
constexpr std::uint32_t kSkippedAttributes = 0x1E;

constexpr std::size_t LongestRelativePath() {
  std::size_t longest = 0;
  for (const PluginTarget& target : PluginTargets) {
    if (target.RelativePath.size() > longest) longest = target.RelativePath.size();
  }
  return longest;
}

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
  // machinery the program otherwise does without.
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

// Ends a search after a failed step. A fatal code ends the process, but only once the search is
// closed: ExitProcess does not return, so nothing after it would close it.
void EndSearch(SearchGuard& search, std::uint32_t code) {
  search.Close();
  if (IsFatalFileError(code)) platform::ExitProcess(255);
}

}  // namespace

std::int32_t RemovePluginFiles(const FormHandle& form, void* /*createParams*/) {
  for (const PluginTarget& target : PluginTargets) {
    const RegistryText value =
        ReadRegistryString(platform::kHkeyLocalMachine, target.KeyPath, ConfigDirValueName, {});
    // Empty: the version is not installed. One to five bytes: not a folder, so there is nothing
    // sensible to drop six bytes from.
    if (value.Length < ConfigDirTrimBytes) continue;

    // The last six bytes are dropped as they are, with no separator added or removed.
    char path[RegistryBufferSize + LongestRelativePath()];
    const std::size_t kept = value.Length - ConfigDirTrimBytes;
    std::memcpy(path, value.Bytes, kept);
    std::memcpy(path + kept, target.RelativePath.data(), target.RelativePath.size());
    DeleteFilesByPattern({path, kept + target.RelativePath.size()});
  }
  CloseForm(form, 1);
  return 0;
}

RegistryText ReadRegistryString(platform::RegKey root, std::string_view keyPath,
                                std::string_view valueName, std::string_view defaultText) {
  if (root == 0) root = platform::kHkeyCurrentUser;

  RegistryText result = {};
  SetText(result, defaultText.data(),
          defaultText.size() < RegistryBufferSize ? defaultText.size() : RegistryBufferSize - 1);

  // A name that cannot be passed whole is not read at all: a shortened key path could name a
  // different key.
  const std::string_view trimmed = TrimBackslashes(keyPath);
  char subKey[RegistryNameBufferSize];
  char name[RegistryNameBufferSize];
  if (!CopyCString(trimmed, subKey, sizeof subKey) || !CopyCString(valueName, name, sizeof name)) {
    return result;
  }

  platform::RegKey key = 0;
  if (platform::RegOpenKeyExA(root, trimmed.empty() ? nullptr : subKey, 0, platform::kKeyRead,
                              &key) != platform::kErrorSuccess) {
    return result;
  }
  std::uint8_t data[RegistryBufferSize] = {};
  std::uint32_t type = platform::kRegSz;
  std::uint32_t size = RegistryBufferSize;
  const std::int32_t status = platform::RegQueryValueExA(key, valueName.empty() ? nullptr : name,
                                                         nullptr, &type, data, &size);
  platform::RegCloseKey(key);

  // Only the bytes the query reported are data; whatever else is in the buffer (or anything a
  // failed query left there) is not part of the value.
  if (status == platform::kErrorSuccess) {
    SetText(result, data, size < RegistryBufferSize ? size : RegistryBufferSize);
  }
  return result;
}

void DeleteFilesByPattern(std::string_view pattern) {
  if (pattern.empty()) return;
  // Refused rather than shortened: a cut pattern names other files.
  if (pattern.size() > MaxPatternBytes || HoldsNul(pattern)) return;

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
    EndSearch(search, first.Code);
    return;
  }

  // Only ':' and '\' end the directory part; the same area then takes each found file's path.
  std::size_t directoryLength = length;
  while (directoryLength > 0 && area[directoryLength - 1] != ':' &&
         area[directoryLength - 1] != '\\') {
    --directoryLength;
  }

  for (;;) {
    if ((found.dwFileAttributes & kSkippedAttributes) == 0) {
      const void* nul = std::memchr(found.cFileName, 0, sizeof found.cFileName);
      const std::size_t nameLength =
          nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - found.cFileName)
                         : sizeof found.cFileName;
      // A path that would not fit is never cut (the cut path could name another file): the entry
      // counts as a failed deletion.
      if (directoryLength + nameLength >= PatternAreaSize) {
        search.Close();
        return;
      }
      std::memcpy(area + directoryLength, found.cFileName, nameLength);
      area[directoryLength + nameLength] = '\0';
      const auto deleted = GuardedPlatformCall([&] { return platform::DeleteFileA(area); });
      if (deleted.Failed) {
        EndSearch(search, deleted.Code);
        return;
      }
    }
    const auto next =
        GuardedPlatformCall([&] { return platform::FindNextFileA(search.Handle, &found); });
    // A "no next entry" that left no error code is still the end: the find data was not renewed,
    // and going on would visit the same entry forever.
    if (next.Failed || next.Value == 0) {
      EndSearch(search, next.Code);
      return;
    }
  }
}
