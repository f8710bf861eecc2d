// Unit tests of font specification reading: field splitting, the number reader with its rounding
// and 32-bit reduction, and the conversion of points to a font height.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "font_fields.h"

namespace {

struct NumberCase {
  std::string_view Field;
  std::int32_t Expected;
};

void CheckNumbers(const NumberCase* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const NumberCase& row = cases[i];
    SCOPED_TRACE(testing::Message() << "field \"" << std::string(row.Field) << "\"");
    EXPECT_EQ(row.Expected, ReadSpecNumber(row.Field));
  }
}

TEST(ReadSpecNumber, ReadsDecimalsAndStopsAtTheFirstMisfit) {
  static const NumberCase cases[] = {
      {"8", 8},      {"12abc", 12}, {"abc", 0},      {" 8", 8},        {"1e3", 1000},  {"", 0},
      {"\t\n 9", 9}, {"\r9", 0},  // only spaces, tabs and line feeds are skipped
      {"9 1", 9},                 // spaces inside a number end it
      {"+7", 7},     {"-7", -7},    {"-", 0},        {"+-7", 0},       {".", 0},       {"-.", 0},
      {"e3", 0},  // an exponent without a digit before it: no digit read
      {"1E2", 100},  {"1d2", 100},  {"1D+2", 100},   {"25e-1", 2},  // 2.5
      {"35E-1", 4},                                                 // 3.5
      {"1e", 1},     {"1e+", 1},    {"1e-", 1},      {"1ex", 1},       {"12.75", 13},  {"1.2.3", 1},
      {"3..5", 3},   {".6", 1},     {"0.4999", 0},   {"0.5000001", 1}, {"-0.6", -1},   {"-0.4", 0},
      {"007", 7},    {"1.5e1", 15}, {"0.0001e4", 1}, {"123e-5", 0},    {"700,1", 700},
  };
  CheckNumbers(cases, std::size(cases));
}

TEST(ReadSpecNumber, ReadsRadixForms) {
  static const NumberCase cases[] = {
      {"&H1F", 31},  {"&hff", 255}, {"&HfG", 15},   {"&H", 0},        {"&HG", 0},    {"&B101", 5},
      {"&b1012", 5}, {"&B2", 0},    {"&O17", 15},   {"&o17", 15},     {"&Q17", 15},  {"&q778", 63},
      {"&17", 15},   {"&8", 0},     {"&0", 0},      {"&", 0},         {"&X1", 0},    {" &H10", 16},
      {"-&H10", 0},  {"&H-1", 0},   {"&H10.5", 16}, {"&H1e3", 0x1E3}, {"\t&B11", 3},
  };
  CheckNumbers(cases, std::size(cases));
}

TEST(ReadSpecNumber, RoundsHalfToEven) {
  static const NumberCase cases[] = {
      {"0.5", 0},     {"1.5", 2},  {"2.5", 2},  {"3.5", 4},
      {"8.5", 8},     {"9.5", 10}, {"-0.5", 0}, {"-1.5", -2},
      {"-2.5", -2},   {"2.51", 3}, {"2.50", 2}, {"2.500000000000000000000000001", 3},
      {"8.49999", 8},
  };
  CheckNumbers(cases, std::size(cases));
}

// Beyond 32 bits the result is the low 32 bits of the exactly rounded value; the reader has no
// length limit and never overflows.
TEST(ReadSpecNumber, KeepsTheLow32BitsOfLargeValues) {
  static const NumberCase cases[] = {
      {"2147483647", 2147483647},
      {"2147483648", INT32_MIN},
      {"-2147483648", INT32_MIN},
      {"4294967295", -1},
      {"4294967296", 0},
      {"4294967297", 1},
      {"-4294967297", -1},
      {"4294967296.5", 0},          // tie, even neighbour 2^32
      {"4294967297.5", 2},          // tie, even neighbour 2^32 + 2
      {"42949672965e-1", 0},        // 4294967296.5 written with an exponent
      {"18446744073709551617", 1},  // 2^64 + 1
      {"1e9", 1000000000},
      {"1e10", 1410065408},  // 10^10 mod 2^32
      {"2e31", 0},           // 10^31 = 2^31 * 5^31, so 2 * 10^31 is a multiple of 2^32
      {"1e31", INT32_MIN},
      {"1e32", 0},
      {"1e99999999999999999999999999", 0},
      {"1e-99999999999999999999999999", 0},
      {"&HFFFFFFFF", -1},
      {"&H80000000", INT32_MIN},
      {"&H123456789", 0x23456789},
      {"&B100000000000000000000000000000001", 1},  // 2^32 + 1
      {"&O37777777777", -1},
  };
  CheckNumbers(cases, std::size(cases));
}

TEST(ReadSpecNumber, ReadsLongFieldsExactly) {
  const std::string longOne = std::string(5000, '0') + "3" + "." + "5" + std::string(5000, '0');
  EXPECT_EQ(4, ReadSpecNumber(longOne));
  const std::string longTie = "2." + std::string(3000, '0');
  EXPECT_EQ(2, ReadSpecNumber(longTie));
  const std::string longNines = std::string(100, '9');  // 10^100 - 1, low bits of -1 + 0
  EXPECT_EQ(-1, ReadSpecNumber(longNines));
}

// The field ends where its view ends: bytes beyond it are never read, even when they would
// continue the number.
TEST(ReadSpecNumber, ReadsNothingPastTheField) {
  static const char text[] = "12345";
  EXPECT_EQ(12, ReadSpecNumber(std::string_view(text, 2)));
  EXPECT_EQ(0, ReadSpecNumber(std::string_view(text, 0)));
  static const char radix[] = "&H1F";
  EXPECT_EQ(0, ReadSpecNumber(std::string_view(radix, 1)));
  EXPECT_EQ(0, ReadSpecNumber(std::string_view(radix, 2)));
  EXPECT_EQ(1, ReadSpecNumber(std::string_view(radix, 3)));
  static const char decimal[] = "2.5e1";
  EXPECT_EQ(2, ReadSpecNumber(std::string_view(decimal, 3)));  // "2.5"
  EXPECT_EQ(2, ReadSpecNumber(std::string_view(decimal, 4)));  // "2.5e"

  // A heap copy of exactly the field's bytes, so ASan reports any read one byte too far.
  for (std::string_view field : {"9.5", "&B1", "-1e+", "  ", "1.", "&"}) {
    SCOPED_TRACE(std::string(field));
    auto exact = std::make_unique<char[]>(field.size());
    field.copy(exact.get(), field.size());
    EXPECT_EQ(ReadSpecNumber(field), ReadSpecNumber(std::string_view(exact.get(), field.size())));
  }
}

struct FieldCase {
  std::string_view Spec;
  int K;
  std::string_view Expected;
};

TEST(SpecField, SplitsAtEveryComma) {
  static const FieldCase cases[] = {
      {"Arial,9.5,,,,700,1,0,1", 1, "Arial"},
      {"Arial,9.5,,,,700,1,0,1", 2, "9.5"},
      {"Arial,9.5,,,,700,1,0,1", 3, ""},
      {"Arial,9.5,,,,700,1,0,1", 5, ""},
      {"Arial,9.5,,,,700,1,0,1", 6, "700"},
      {"Arial,9.5,,,,700,1,0,1", 9, "1"},
      {"Arial,9.5,,,,700,1,0,1", 10, ""},  // past the last comma
      {"Arial,8", 2, "8"},
      {"Arial,8", 6, ""},  // missing fields are empty
      {"Arial,8,", 3, ""},
      {"Arial,8,", 4, ""},
      {" Arial ,8", 1, " Arial "},  // the face is taken as it stands
      {"\"Arial\",8", 1, "\"Arial\""},
      {"", 1, ""},
      {"", 2, ""},
      {",", 1, ""},
      {",", 2, ""},
      {",,x", 3, "x"},
      {"Arial", 1, "Arial"},
      {"Arial", 0, ""},
      {"Arial", -1, ""},
  };
  for (const FieldCase& row : cases) {
    SCOPED_TRACE(testing::Message() << "spec \"" << std::string(row.Spec) << "\" field " << row.K);
    EXPECT_EQ(row.Expected, SpecField(row.Spec, row.K));
  }
}

TEST(SpecField, StaysInsideTheSpecification) {
  static const char text[] = "a,b,c";
  const std::string_view spec(text, 3);  // "a,b"
  EXPECT_EQ("b", SpecField(spec, 2));
  EXPECT_EQ("", SpecField(spec, 3));
}

struct HeightCase {
  std::int32_t Dpi;
  std::int32_t Points;
  std::int32_t Expected;
};

TEST(FontHeightForPoints, TruncatesTowardZero) {
  static const HeightCase cases[] = {
      {96, 8, -10},  // 10.67 truncated, not rounded
      {96, 9, -12},
      {120, 10, -16},  // 16.67
      {96, 10, -13},
      {96, 72, -96},
      {96, 1, -1},
      {72, 1, -1},
      {71, 1, 0},  // less than one pixel
      {96, 0, 0},
      {96, -12, -12},  // used directly as a character height
      {96, INT32_MIN, INT32_MIN},
      {96, 22369622, 29826160},  // 96 * 22369622 = 2147483712 wraps to -2147483584
  };
  for (const HeightCase& row : cases) {
    SCOPED_TRACE(testing::Message() << row.Points << " pt at " << row.Dpi << " dpi");
    EXPECT_EQ(row.Expected, FontHeightForPoints(row.Dpi, row.Points));
  }
}

}  // namespace
