// Reading a registry value as text (registry_read.h).
#include "registry_read.h"

#include <cstddef>
#include <cstring>

namespace {

// Copies text into buffer as a C string. Refuses (false) a text that does not fit with its NUL or
// that holds a NUL itself: either way the registry would be handed a different name.
bool CopyCString(std::string_view text, char* buffer, std::size_t bufferSize) {
  if (text.size() >= bufferSize || text.find('\0') != std::string_view::npos) return false;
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
