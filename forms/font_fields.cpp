// Font specification fields and numbers (see font_fields.h).
//
// Numbers are read exactly, without floating point: a decimal is kept as its digit runs and an
// exponent, and only the low 32 bits of the integer part are accumulated. Rounding needs no more
// than the first fractional digit, whether any later one is non-zero, and the integer part's
// parity, which the low bits keep. So a field of any length gives a defined result and nothing
// overflows.
#include "font_fields.h"

#include <cstddef>

namespace {

// text[from, to). Built directly rather than with substr, whose range check would link in the
// exception machinery the program otherwise does without; callers keep from <= to <= size.
std::string_view Slice(std::string_view text, std::size_t from, std::size_t to) {
  return {text.data() + from, to - from};
}

bool IsSkippedSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of c as a digit in base, or -1 when it is not one.
int DigitValue(char c, std::uint32_t base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  }
  return value >= 0 && static_cast<std::uint32_t>(value) < base ? value : -1;
}

// "&" has been seen at pos - 1.
std::uint32_t ReadRadix(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  std::uint32_t base = 0;
  switch (text[pos]) {
    case 'H':
    case 'h':
      base = 16;
      ++pos;
      break;
    case 'B':
    case 'b':
      base = 2;
      ++pos;
      break;
    case 'O':
    case 'o':
    case 'Q':
    case 'q':
      base = 8;
      ++pos;
      break;
    default:
      // "&" directly followed by a digit is octal; the digit is the first one read.
      if (!IsDecimalDigit(text[pos])) return 0;
      base = 8;
      break;
  }
  std::uint32_t value = 0;  // unsigned: digits past 32 bits wrap instead of overflowing
  for (; pos < text.size(); ++pos) {
    const int digit = DigitValue(text[pos], base);
    if (digit < 0) break;
    value = value * base + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// A decimal's digits: the integer run and the fraction run, read as one sequence.
struct DigitRuns {
  std::string_view Integer;
  std::string_view Fraction;

  std::size_t Size() const { return Integer.size() + Fraction.size(); }
  int At(std::size_t i) const {
    return (i < Integer.size() ? Integer[i] : Fraction[i - Integer.size()]) - '0';
  }
};

std::size_t DigitRunEnd(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsDecimalDigit(text[pos])) ++pos;
  return pos;
}

// Far beyond any digit count a field can have, so saturating here changes no result.
constexpr std::int64_t ExponentLimit = std::int64_t{1} << 52;

std::uint32_t ReadDecimal(std::string_view text, std::size_t pos) {
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  DigitRuns digits;
  std::size_t end = DigitRunEnd(text, pos);
  digits.Integer = Slice(text, pos, end);
  pos = end;
  if (pos < text.size() && text[pos] == '.') {
    end = DigitRunEnd(text, pos + 1);
    digits.Fraction = Slice(text, pos + 1, end);
    pos = end;
  }
  if (digits.Size() == 0) return 0;

  // An exponent counts only with at least one digit; "1e" and "1e+" read as 1.
  std::int64_t exponent = 0;
  if (pos < text.size() &&
      (text[pos] == 'E' || text[pos] == 'e' || text[pos] == 'D' || text[pos] == 'd')) {
    std::size_t at = pos + 1;
    bool negativeExponent = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      negativeExponent = text[at] == '-';
      ++at;
    }
    for (; at < text.size() && IsDecimalDigit(text[at]); ++at) {
      if (exponent < ExponentLimit) exponent = exponent * 10 + (text[at] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }

  // The decimal point sits before digit number point of the sequence (it may lie outside it).
  const auto size = static_cast<std::int64_t>(digits.Size());
  const std::int64_t point = static_cast<std::int64_t>(digits.Integer.size()) + exponent;
  const std::int64_t integerDigits = point < 0 ? 0 : (point > size ? size : point);

  std::uint32_t value = 0;
  for (std::int64_t i = 0; i < integerDigits; ++i) {
    value = value * 10 + static_cast<std::uint32_t>(digits.At(static_cast<std::size_t>(i)));
  }
  // Zeros the exponent appends; from 32 of them on the low 32 bits are 0 (10^32 = 2^32 * 5^32).
  for (std::int64_t i = size; i < point && i < size + 32; ++i) value *= 10;

  if (point >= 0 && point < size) {
    const int first = digits.At(static_cast<std::size_t>(point));
    bool restNonZero = false;
    for (std::int64_t i = point + 1; i < size && !restNonZero; ++i) {
      restNonZero = digits.At(static_cast<std::size_t>(i)) != 0;
    }
    const bool roundUp = first > 5 || (first == 5 && (restNonZero || (value & 1u) != 0));
    if (roundUp) ++value;
  }
  // point < 0: the value is below 0.1 and rounds to 0, already the value.
  return negative ? 0u - value : value;
}

}  // namespace

std::string_view SpecField(std::string_view spec, int k) {
  if (k < 1) return {};
  std::size_t start = 0;
  for (int commas = 1; commas < k; ++commas) {
    const std::size_t comma = spec.find(',', start);
    if (comma == std::string_view::npos) return {};
    start = comma + 1;
  }
  const std::size_t end = spec.find(',', start);
  return Slice(spec, start, end == std::string_view::npos ? spec.size() : end);
}

std::int32_t ReadSpecNumber(std::string_view field) {
  std::size_t pos = 0;
  while (pos < field.size() && IsSkippedSpace(field[pos])) ++pos;
  const std::uint32_t value =
      pos < field.size() && field[pos] == '&' ? ReadRadix(field, pos + 1) : ReadDecimal(field, pos);
  return static_cast<std::int32_t>(value);
}

std::int32_t FontHeightForPoints(std::int32_t dpi, std::int32_t points) {
  if (points <= 0) return points;
  // The product is a 32-bit integer: wrap it the way the machine does, without signed overflow.
  const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(dpi) *
                                                 static_cast<std::uint32_t>(points));
  return -(product / 72);
}
