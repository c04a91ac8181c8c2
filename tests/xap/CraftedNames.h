#pragma once

// The names of the parser's old worst case: all of them share the low bits
// of an unkeyed FNV-1a hash of the name and its place (the one block of a
// body, place 1), so that an unkeyed table of up to mask + 1 slots probes
// each one past all the others.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vok::testing {

inline std::vector<std::string> NamesSharingUnkeyedSlots(size_t count, uint32_t mask) {
  auto unkeyed = [](std::string_view name, uint32_t place) {
    uint32_t hash = 2166136261u;
    auto mix = [&hash](uint8_t byte) { hash = (hash ^ byte) * 16777619u; };
    for (char c : name) mix(uint8_t(c));
    for (int shift = 0; shift < 32; shift += 8) mix(uint8_t(place >> shift));
    return hash;
  };
  std::vector<std::string> names;
  for (uint32_t n = 0; names.size() < count; ++n) {
    std::string name = std::to_string(n);
    if ((unkeyed(name, 1) & mask) == 0) names.push_back(name);
  }
  return names;
}

}  // namespace vok::testing
