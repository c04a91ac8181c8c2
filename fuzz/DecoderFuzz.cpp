// The simulated CM17A's decoder fed arbitrary line changes: each byte sets
// DTR and RTS and moves time on.
#include <cstddef>
#include <cstdint>

#include "cm17a/X10Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vok::X10Decoder decoder;
  int64_t time = 0;
  size_t frames = 0;
  decoder.OnFrame = [&](const vok::X10Frame& frame) {
    ++frames;
    if (frame.bits.size() != 40) __builtin_trap();
    (void)vok::DescribeFrame(frame);
  };
  for (size_t i = 0; i < size; ++i) {
    time += data[i] >> 2;
    decoder.Feed({time, (data[i] & 1) != 0, (data[i] & 2) != 0});
  }
  if (frames != decoder.Frames().size() || decoder.PartialBits().size() >= 40) __builtin_trap();
  // A bit needs two changes, so there are never more bits than half the input.
  if (frames * 40 + decoder.PartialBits().size() > size / 2 + 1) __builtin_trap();
  return 0;
}
