/*
 * Chooses this computer's local address by testing dotted addresses against a mask-like pattern.
 * Each text must have exactly four dotted parts, and each part counts as its leading digits. A
 * candidate matches when none of its bits lie outside the pattern's part.
 */
#include "xap/LocalAddress.h"

#include <array>
#include <cstdint>

namespace vok {

namespace {

// The leading decimal number of a part, 0 when it has none. Digits past the
// 32-bit range wrap, as a 32-bit integer read would.
uint32_t LeadingNumber(std::string_view part) {
  uint32_t number = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    // "12a" reads as 12 and an empty part as 0.
    number = number * 10u + uint32_t(c - '0');
  }
  return number;
}

bool SplitFourParts(std::string_view text, std::array<std::string_view, 4>& parts) {
  for (size_t i = 0; i < 4; ++i) {
    size_t dot = text.find('.');
    // "1.2.3" fails here, lacking the dot before a fourth part; "1.2.3.4.5" fails below.
    if (i < 3 && dot == std::string_view::npos) return false;
    if (i == 3) {
      if (dot != std::string_view::npos) return false;
      parts[i] = text;
    } else {
      parts[i] = text.substr(0, dot);
      text.remove_prefix(dot + 1);
    }
  }
  return true;
}

}  // namespace

bool AddressMatches(std::string_view pattern, std::string_view candidate) {
  std::array<std::string_view, 4> patternParts;
  std::array<std::string_view, 4> candidateParts;
  if (!SplitFourParts(pattern, patternParts) || !SplitFourParts(candidate, candidateParts)) {
    return false;
  }
  for (size_t i = 0; i < 4; ++i) {
    uint32_t c = LeadingNumber(candidateParts[i]);
    uint32_t p = LeadingNumber(patternParts[i]);
    if ((p & c) != c) return false;
  }
  return true;
}

std::string ChooseLocalAddress(std::string_view pattern,
                               const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    if (AddressMatches(pattern, candidate)) return candidate;
  }
  // With no candidate accepted, the first, which the address order puts ahead, is used.
  return candidates.empty() ? std::string() : candidates.front();
}

}  // namespace vok
