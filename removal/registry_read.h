// Reading a registry value as text, over platform.h: the read the removal makes for each version's
// "ConfigDir", and the same read for the check program, which also wants to know how it ended.
// Portable.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform.h"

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
// HKEY_CURRENT_USER. Leading and trailing backslashes of the key path are dropped (nothing left
// opens the root itself). Data of any type is taken as bytes, cut at its first NUL; where the
// value cannot be read, the text is the default text (cut at its first NUL, at most 1023 bytes).
// The key is closed before this returns.
RegistryRead ReadRegistryValue(platform::RegKey root, std::string_view keyPath,
                               std::string_view valueName, std::string_view defaultText);

// The same read for a caller that only wants the text, as the removal does. Never fails.
inline RegistryText ReadRegistryString(platform::RegKey root, std::string_view keyPath,
                                       std::string_view valueName, std::string_view defaultText) {
  return ReadRegistryValue(root, keyPath, valueName, defaultText).Text;
}
