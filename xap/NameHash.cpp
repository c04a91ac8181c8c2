#include "xap/NameHash.h"

#include <bit>
#include <random>

#include "support/TextCase.h"

namespace vok {

namespace {

// One SipHash state; the round and finish follow the reference design with
// one compression and three finishing rounds (SipHash-1-3).
struct SipState {
  uint64_t v0, v1, v2, v3;

  explicit SipState(const NameHashKey& key)
      : v0(key.k0 ^ 0x736f6d6570736575ULL),
        v1(key.k1 ^ 0x646f72616e646f6dULL),
        v2(key.k0 ^ 0x6c7967656e657261ULL),
        v3(key.k1 ^ 0x7465646279746573ULL) {}

  void Round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void Compress(uint64_t word) {
    v3 ^= word;
    Round();
    v0 ^= word;
  }

  uint64_t Finish() {
    v2 ^= 0xff;
    Round();
    Round();
    Round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

}  // namespace

const NameHashKey& ProgramNameHashKey() {
  static const NameHashKey key = [] {
    std::random_device random;
    auto draw = [&random] { return (uint64_t(random()) << 32) | uint64_t(random()); };
    NameHashKey drawn;
    drawn.k0 = draw();
    drawn.k1 = draw();
    return drawn;
  }();
  return key;
}

namespace {

// Eight bytes, the first one lowest, as SipHash reads its input.
uint64_t LoadLittleEndian(const unsigned char* bytes) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
  return word;
}

// A to Z turned to a to z in eight bytes at once; every other byte kept.
uint64_t LowerWord(uint64_t word) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  uint64_t seven = word & ~kHigh;
  uint64_t fromA = seven + kOnes * (0x80 - 'A');      // high bit: at least 'A'
  uint64_t pastZ = seven + kOnes * (0x80 - 'Z' - 1);  // high bit: past 'Z'
  uint64_t upper = fromA & ~pastZ & ~word & kHigh;    // 'A' to 'Z', and ASCII
  return word | (upper >> 2);                         // + 0x20
}

}  // namespace

uint64_t HashName(const NameHashKey& key, std::string_view name, uint32_t place) {
  SipState state(key);
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  size_t whole = name.size() / 8 * 8;
  for (size_t at = 0; at < whole; at += 8) state.Compress(LowerWord(LoadLittleEndian(bytes + at)));
  // The rest of the name, then the four bytes of the place: one or two
  // words, the last with the length in its top byte.
  unsigned char tail[16] = {};
  size_t count = 0;
  for (size_t at = whole; at < name.size(); ++at) tail[count++] = uint8_t(LowerAscii(name[at]));
  for (int shift = 0; shift < 32; shift += 8) tail[count++] = uint8_t(place >> shift);
  size_t done = 0;
  if (count >= 8) {
    state.Compress(LoadLittleEndian(tail));
    done = 8;
  }
  uint64_t last = LoadLittleEndian(tail + done);  // the unused bytes are zero
  state.Compress(last | (uint64_t((name.size() + 4) & 0xff) << 56));
  return state.Finish();
}

}  // namespace vok
