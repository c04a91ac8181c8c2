#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vok {

// The number at the start of a text, as settings and xAP items give numbers:
// spaces, tabs and line feeds are ignored wherever they stand; then an
// optional sign, digits with at most one decimal point and an optional
// exponent ("1.5e2"), or "&H" / "&O" followed by hexadecimal or octal digits.
// A text that starts with no number reads as 0.
double ReadLeadingNumber(std::string_view text);

// Rounds to the nearest integer, halves to the even neighbour; nothing when
// the result lies outside -32768 to 32767.
std::optional<int16_t> RoundToInt16(double value);

}  // namespace vok
