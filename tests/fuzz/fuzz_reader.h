// The fuzz targets' reader of their input: bytes taken in order, zeros once it runs out, so that
// every input, however short, makes a whole case.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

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
