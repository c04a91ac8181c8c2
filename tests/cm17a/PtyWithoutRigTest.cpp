// The real serial code on a pseudo-terminal without the line emulator: the
// port opens with the right settings, and the first line change fails
// cleanly, as it would on a device without modem lines.
#include <gtest/gtest.h>

#include "cm17a/CM17A.h"
#include "support/ErrorState.h"
#include "tests/cm17a/PtyRig.h"

namespace vok {
namespace {

TEST(RealSerialPort, OpensAPtyWithTheLineSettings) {
  testing::Pty pty;
  std::unique_ptr<SerialLines> port = MakeQtSerialLines();
  port->Open(pty.SlavePath());
  ASSERT_TRUE(port->IsOpen());
  termios settings = pty.Settings();
  EXPECT_EQ(cfgetospeed(&settings), speed_t(B4800));
  EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(settings.c_cflag & PARENB, 0u);
  EXPECT_EQ(settings.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(settings.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);
  port->Close();
  EXPECT_FALSE(port->IsOpen());
}

TEST(RealSerialPort, PowerUpFailureReachesTheCallerWithTheSystemsWords) {
  if (testing::LineRig::Find()) GTEST_SKIP() << "the line emulator is loaded in this program";
  testing::Pty pty;
  std::unique_ptr<SerialLines> port = MakeQtSerialLines();
  CM17A driver(*port);
  driver.setComPort(pty.SlavePath());
  try {
    driver.Init();
    FAIL() << "a pty has no modem lines";
  } catch (const XapError& error) {
    EXPECT_STREQ(error.what(), "DTR: Inappropriate ioctl for device");
  }
}

TEST(RealSerialPort, MissingDeviceFailsToOpen) {
  std::unique_ptr<SerialLines> port = MakeQtSerialLines();
  CM17A driver(*port);
  driver.setComPort("/dev/vok-no-such-port");
  EXPECT_NE(driver.Init(), 0);
  EXPECT_TRUE(driver.Status().ends_with("OpenPort ")) << driver.Status();
  EXPECT_NE(driver.Status().find("/dev/vok-no-such-port"), std::string::npos) << driver.Status();
}

}  // namespace
}  // namespace vok
