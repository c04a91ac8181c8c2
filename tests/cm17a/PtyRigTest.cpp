// The real serial code, end to end on a pseudo-terminal whose modem lines
// the preloaded emulator provides: power-up, frames and their timing as the
// device would see them.
#include <gtest/gtest.h>

#include "cm17a/CM17A.h"
#include "support/ErrorState.h"
#include "tests/cm17a/PtyRig.h"

namespace vok {
namespace {

class RealPortRig : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<testing::LineRig> found = testing::LineRig::Find();
    ASSERT_TRUE(found) << "this program must run with the line emulator preloaded (LD_PRELOAD)";
    rig = *found;
    rig.Watch(pty);
  }

  X10Decoder Decode() const {
    X10Decoder decoder;
    for (const LineChange& change : rig.Changes()) decoder.Feed(change);
    return decoder;
  }

  testing::Pty pty;
  testing::LineRig rig;
  std::unique_ptr<SerialLines> port = MakeQtSerialLines();
};

TEST_F(RealPortRig, PowerUpThenFramesWithTheirTiming) {
  CM17A driver(*port);
  driver.FrameWaitMilliseconds = 0;
  driver.setComPort(pty.SlavePath());
  ASSERT_EQ(driver.Init(), 0) << driver.Status();

  std::vector<LineChange> powerUp = rig.Changes();
  ASSERT_EQ(powerUp.size(), 4u);
  EXPECT_FALSE(powerUp[1].dtr || powerUp[1].rts);
  EXPECT_GE(powerUp[2].micros - powerUp[1].micros, 50'000) << "both lines down for the 50 ms wait";
  EXPECT_TRUE(powerUp[3].dtr && powerUp[3].rts);

  driver.Exec("A", "1", 1);
  driver.Exec("P", "16", 0);
  EXPECT_EQ(driver.Status(), "");

  X10Decoder decoder = Decode();
  EXPECT_EQ(decoder.Resets(), 1);
  ASSERT_EQ(decoder.Frames().size(), 2u);
  EXPECT_EQ(DescribeFrame(decoder.Frames()[0]), "D5 AA 60 00 AD  A1 On");
  EXPECT_EQ(DescribeFrame(decoder.Frames()[1]), "D5 AA 34 78 AD  P16 Off");
  EXPECT_TRUE(decoder.PartialBits().empty());
  // The device needs half a millisecond per phase; the driver gives each a
  // millisecond on its own clock. Only the lower bound is a test: how much
  // longer the lines take is the benchmark's business.
  for (const X10Frame& frame : decoder.Frames()) {
    for (size_t i = 0; i < frame.bits.size(); ++i) {
      EXPECT_GE(frame.bits[i].up - frame.bits[i].down, 500) << "pulse " << i;
      if (i > 0) {
        EXPECT_GE(frame.bits[i].down - frame.bits[i - 1].up, 500) << "standby " << i;
      }
    }
  }

  termios settings = pty.Settings();
  EXPECT_EQ(cfgetospeed(&settings), speed_t(B4800));
  EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CRTSCTS), 0u);
}

TEST_F(RealPortRig, SecondOpenOfALockedPortFails) {
  CM17A driver(*port);
  driver.setComPort(pty.SlavePath());
  ASSERT_EQ(driver.Init(), 0) << driver.Status();
  std::unique_ptr<SerialLines> other = MakeQtSerialLines();
  EXPECT_THROW(other->Open(pty.SlavePath()), XapError) << "the port's lock keeps a second user off";
}

}  // namespace
}  // namespace vok
