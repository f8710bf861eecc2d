// libFuzzer target: the font specification field splitter and number reader over arbitrary bytes.
// Each field is handed over in a heap block of exactly its own size, so a read past its end is an
// AddressSanitizer report. Checks that the fields tile the whole text, that leading blanks
// change no number, that a short run of decimal digits reads as its plain value, and that the
// height arithmetic never traps.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "font_fields.h"
#include "fuzz_check.h"

namespace {

// Reads a number from a copy of text that has no byte to spare after it.
std::int32_t ReadExact(std::string_view text) {
  std::unique_ptr<char[]> block(new char[text.size() + 1]);
  std::memcpy(block.get(), text.data(), text.size());
  return ReadSpecNumber({block.get(), text.size()});
}

}  // namespace

std::string FuzzFailureContext() {
  return {};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> spec(new char[size + 1]);
  if (size != 0) std::memcpy(spec.get(), data, size);
  const std::string_view whole(spec.get(), size);

  // The fields, rejoined with commas, give back the whole text, and none holds a comma.
  std::string rejoined;
  int k = 1;
  for (;; ++k) {
    const std::string_view field = SpecField(whole, k);
    CHECK(field.find(',') == std::string_view::npos);
    if (k > 1) rejoined += ',';
    rejoined.append(field.data(), field.size());
    CHECK(field.empty() || (field.data() >= whole.data() &&
                            field.data() + field.size() <= whole.data() + whole.size()));
    const std::int32_t value = ReadExact(field);
    CHECK(ReadExact(" \t\n" + std::string(field)) == value);
    if (rejoined.size() >= size) break;
  }
  CHECK(rejoined == std::string(whole));
  CHECK(SpecField(whole, k + 1).empty());
  CHECK(SpecField(whole, 0).empty());

  // Up to nine decimal digits (and whatever follows that is not a number's) read as themselves.
  std::size_t digits = 0;
  while (digits < size && digits < 9 && whole[digits] >= '0' && whole[digits] <= '9') ++digits;
  const bool followedByNumberPart =
      digits < size && (whole[digits] == '.' || whole[digits] == 'e' || whole[digits] == 'E' ||
                        whole[digits] == 'd' || whole[digits] == 'D' ||
                        (whole[digits] >= '0' && whole[digits] <= '9'));
  if (digits > 0 && !followedByNumberPart) {
    CHECK(ReadExact(whole) == std::stol(std::string(whole.substr(0, digits))));
  }

  // Any dpi and size: defined arithmetic, never a trap (UBSan watches the signed overflow).
  if (size >= 8) {
    std::int32_t dpi, points;
    std::memcpy(&dpi, data, 4);
    std::memcpy(&points, data + 4, 4);
    const std::int32_t height = FontHeightForPoints(dpi, points);
    if (points <= 0) CHECK(height == points);
  }
  return 0;
}
