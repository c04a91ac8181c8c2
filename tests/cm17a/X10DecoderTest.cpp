/*
 * Builds line-change logs from letter scripts and feeds them into X10Decoder one change at a time.
 * The tests cover how 40 bits become a frame, how a reset throws away a partial frame, how an
 * extra bit makes the frame malformed, and how each finished frame is reported through OnFrame.
 */
#include "cm17a/X10Decoder.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

// Line changes from a compact script: "D" a DTR pulse (a 1), "R" an RTS
// pulse (a 0), "X" both lines down and up again one at a time.
std::vector<LineChange> Script(const std::string& steps) {
  std::vector<LineChange> changes;
  // Time starts at 0 and only grows, 1000 µs per change, so each pulse and standby lasts 1 ms.
  int64_t t = 0;
  for (char step : steps) {
    if (step == 'D') {
      changes.push_back({t += 1000, false, true});
      changes.push_back({t += 1000, true, true});
    } else if (step == 'R') {
      changes.push_back({t += 1000, true, false});
      changes.push_back({t += 1000, true, true});
    } else if (step == 'X') {
      // A reset has the same shape as the driver's power-up: DTR down, both lines down for 50 ms,
      // then DTR up and RTS up. Any letter other than D, R and X is ignored.
      changes.push_back({t += 1000, false, true});
      changes.push_back({t += 1000, false, false});
      changes.push_back({t += 50000, true, false});
      changes.push_back({t += 1000, true, true});
    }
  }
  return changes;
}

std::string Bits(uint8_t byte) {
  std::string bits;
  // The most significant bit comes first. For example, 0xD5 becomes "DDRDRDRD".
  for (int i = 7; i >= 0; --i) bits += ((byte >> i) & 1) ? 'D' : 'R';
  return bits;
}

X10Decoder Decode(const std::string& steps) {
  X10Decoder decoder;
  for (const LineChange& change : Script(steps)) decoder.Feed(change);
  return decoder;
}

// Six bytes follow the reset. The first 40 bits form the frame, and the last 8 are left as partial
// bits.
TEST(X10Decoder, AssemblesFramesOfFortyBits) {
  X10Decoder decoder =
      Decode("X" + Bits(0xD5) + Bits(0xAA) + Bits(0x34) + Bits(0x58) + Bits(0xAD) + Bits(0xD5));
  EXPECT_EQ(decoder.Resets(), 1);
  ASSERT_EQ(decoder.Frames().size(), 1u);
  EXPECT_EQ(DescribeFrame(decoder.Frames()[0]), "D5 AA 34 58 AD  P16 On");
  EXPECT_EQ(decoder.PartialBits().size(), 8u);
}

// The 16 bits before the reset are dropped, and the four changes of the reset add no bit.
TEST(X10Decoder, AResetDropsAPartialFrameAndIsNoBit) {
  X10Decoder decoder = Decode(Bits(0xD5) + Bits(0xAA) + "X" + Bits(0xD5) + Bits(0xAA) + Bits(0x60) +
                              Bits(0x20) + Bits(0xAD));
  ASSERT_EQ(decoder.Frames().size(), 1u);
  EXPECT_EQ(DescribeFrame(decoder.Frames()[0]), "D5 AA 60 20 AD  A1 Off");
  EXPECT_TRUE(decoder.PartialBits().empty());
}

TEST(X10Decoder, MisalignedBitsMakeAMalformedFrame) {
  // With the extra leading D there are 41 bits. The frame takes the first 40, which are shifted by
  // one, and one bit is left over.
  X10Decoder decoder = Decode("D" + Bits(0xD5) + Bits(0xAA) + Bits(0x60) + Bits(0x00) + Bits(0xAD));
  ASSERT_EQ(decoder.Frames().size(), 1u);
  EXPECT_FALSE(decoder.Frames()[0].valid);
  EXPECT_NE(DescribeFrame(decoder.Frames()[0]).find("(malformed)"), std::string::npos);
}

// No reset comes first, yet the frame is still decoded. OnFrame is called once, when the 40th bit
// completes it.
TEST(X10Decoder, ReportsEachFrame) {
  X10Decoder decoder;
  std::vector<std::string> seen;
  decoder.OnFrame = [&](const X10Frame& frame) { seen.push_back(DescribeFrame(frame)); };
  for (const LineChange& change :
       Script(Bits(0xD5) + Bits(0xAA) + Bits(0x44) + Bits(0x98) + Bits(0xAD))) {
    decoder.Feed(change);
  }
  EXPECT_EQ(seen, std::vector<std::string>{"D5 AA 44 98 AD  C Dim"});
}

}  // namespace
}  // namespace vok
