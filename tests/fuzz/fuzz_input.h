// What the fuzz targets read from their input: bytes taken in order (zeros once it runs out, so
// that every input, however short, makes a whole case), and a version's stored "ConfigDir".
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fake_platform.h"
#include "plugin_files.h"

struct FuzzReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::string Bytes(std::size_t count) {
    count = std::min(count, size - at);
    std::string bytes(reinterpret_cast<const char*>(data + at), count);
    at += count;
    return bytes;
  }
};

// Registry value types a stored "ConfigDir" may have: the string types and others.
constexpr std::uint32_t kFuzzValueTypes[] = {1, 2, 3, 4, 7, 0, 11, 8};

// Puts a version's key on the fake machine where bit 0 of kind says so, and its "ConfigDir" where
// bits 0 and 1 both do, of the type bits 2-4 pick, holding the next bytes of the input (a
// two-byte length, at most 1200, then that many). Answers whether the value is there and what it
// holds.
inline bool PlantConfigDir(FuzzReader& in, const PluginTarget& target, std::uint8_t kind,
                           std::string* stored) {
  const std::size_t length = std::min<std::size_t>(in.Byte() | (in.Byte() << 8), 1200);
  *stored = in.Bytes(length);
  const std::string keyPath(target.KeyPath.substr(1));
  const bool present = (kind & 3) == 3;
  if (kind & 1) fake::Fake().AddKey(platform::kHkeyLocalMachine, keyPath);
  if (present) {
    fake::Fake().SetValue(platform::kHkeyLocalMachine, keyPath, "ConfigDir",
                          kFuzzValueTypes[(kind >> 2) & 7], *stored);
  }
  return present;
}
