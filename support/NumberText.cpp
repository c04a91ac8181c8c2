#include "support/NumberText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace vok {

namespace {

bool IsIgnored(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

}  // namespace

double ReadLeadingNumber(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (!IsIgnored(c)) compact.push_back(c);
  }
  size_t i = 0;
  auto at = [&](size_t k) { return k < compact.size() ? compact[k] : '\0'; };

  if (at(0) == '&' && (at(1) == 'H' || at(1) == 'h' || at(1) == 'O' || at(1) == 'o')) {
    int base = (at(1) == 'H' || at(1) == 'h') ? 16 : 8;
    double value = 0;
    for (i = 2; DigitValue(at(i)) < base; ++i) value = value * base + DigitValue(at(i));
    return value;
  }

  std::string number;
  if (at(i) == '+' || at(i) == '-') number.push_back(compact[i++]);
  bool digits = false;
  bool point = false;
  for (;; ++i) {
    char c = at(i);
    if (c >= '0' && c <= '9') {
      digits = true;
      number.push_back(c);
    } else if (c == '.' && !point) {
      point = true;
      number.push_back(c);
    } else {
      break;
    }
  }
  if (!digits) return 0;
  // An exponent counts only when digits follow it.
  if (at(i) == 'e' || at(i) == 'E') {
    size_t k = i + 1;
    std::string exponent = "e";
    if (at(k) == '+' || at(k) == '-') exponent.push_back(compact[k++]);
    if (at(k) >= '0' && at(k) <= '9') {
      while (at(k) >= '0' && at(k) <= '9') exponent.push_back(compact[k++]);
      number += exponent;
    }
  }
  // from_chars reads the C notation whatever the process locale: under a
  // decimal-comma locale strtod would stop at the point and read "A1.6" as
  // unit 1.
  std::string_view digitsText = number;
  if (digitsText.starts_with('+')) digitsText.remove_prefix(1);
  double value = 0;
  auto [end, error] =
      std::from_chars(digitsText.data(), digitsText.data() + digitsText.size(), value);
  if (error == std::errc::result_out_of_range) {
    // As strtod: too large reads as infinity (and fails the range checks
    // after it), too small as zero.
    bool tiny = number.find("e-") != std::string::npos;
    double magnitude = tiny ? 0.0 : HUGE_VAL;
    return number.starts_with('-') ? -magnitude : magnitude;
  }
  return value;
}

std::optional<int16_t> RoundToInt16(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double rounded = std::nearbyint(value);  // the default rounding mode: halves to even
  if (rounded < -32768.0 || rounded > 32767.0) return std::nullopt;
  return int16_t(rounded);
}

}  // namespace vok
