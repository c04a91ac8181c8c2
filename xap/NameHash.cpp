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

uint64_t HashName(const NameHashKey& key, std::string_view name, uint32_t place) {
  SipState state(key);
  uint64_t word = 0;
  size_t length = name.size() + 4;
  size_t filled = 0;
  auto take = [&](uint8_t byte) {
    word |= uint64_t(byte) << (8 * filled);
    if (++filled == 8) {
      state.Compress(word);
      word = 0;
      filled = 0;
    }
  };
  for (char c : name) take(uint8_t(LowerAscii(c)));
  for (int shift = 0; shift < 32; shift += 8) take(uint8_t(place >> shift));
  state.Compress(word | (uint64_t(length & 0xff) << 56));
  return state.Finish();
}

}  // namespace vok
