#pragma once

#include <cstdint>
#include <string_view>

namespace vok {

// The key of the parser's name table. A fixed hash lets a peer pick names
// that all land in one slot and make every parse quadratic; with a key
// chosen at random when the program starts, nobody outside can.
struct NameHashKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// The program's key, drawn once from the system's random source.
const NameHashKey& ProgramNameHashKey();

// SipHash-1-3 of the name folded to lower case, followed by the four bytes of
// place (little-endian), so that equal names in different places land apart.
uint64_t HashName(const NameHashKey& key, std::string_view name, uint32_t place);

}  // namespace vok
