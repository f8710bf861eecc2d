// Reading font specifications: comma-separated fields, the numbers in them and the conversion of
// a point size to a font height. Portable and pure: no allocation, no platform calls, and no byte
// is read outside the text handed in, so every routine here can be fed arbitrary bytes.
//
// A specification is "face,points,,,,weight,italic,underline,strikeout"; fields 3 to 5 are never
// read.
#pragma once

#include <cstdint>
#include <string_view>

// Field k (numbered from 1): the bytes after the (k-1)-th comma up to the k-th comma or the end.
// A field past the last comma, or k < 1, is empty. Commas cannot be escaped or quoted.
std::string_view SpecField(std::string_view spec, int k);

// The number a field starts with, rounded to the nearest integer (ties to the even neighbour) and
// reduced to its low 32 bits. Leading spaces, tabs and line feeds are skipped. "&H" hexadecimal,
// "&B" binary, "&O", "&Q" or "&" directly followed by a digit octal; otherwise an optionally signed
// decimal with at most one point and an optional exponent (E, e, D or d). Reading stops quietly at
// the first byte that does not fit; no digit at all reads as 0.
//
// The result is exact for any length and magnitude: the low 32 bits of the exactly rounded value
// (so 4294967297 reads as 1 and 2147483648 as -2147483648). Radix digits are kept modulo 2^32 the
// same way, and a radix value with its top bit set is negative (two's complement: &HFFFFFFFF = -1).
std::int32_t ReadSpecNumber(std::string_view field);

// The character height for a size in points on a screen of dpi dots per inch: -((dpi * points)
// div 72) for points > 0, the product taken modulo 2^32 as a signed 32-bit value and the division
// truncating toward zero; points unchanged when points <= 0 (0 asks for the default height).
std::int32_t FontHeightForPoints(std::int32_t dpi, std::int32_t points);
