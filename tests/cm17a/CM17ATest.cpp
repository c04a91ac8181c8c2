// The driver against the simulated transmitter, on a fake millisecond clock:
// frames, timing, failures and the fixes for partial frames.
#include "cm17a/CM17A.h"

#include <gtest/gtest.h>

#include <thread>

#include "cm17a/SimulatedCM17A.h"
#include "support/SendLock.h"

namespace vok {
namespace {

// A millisecond counter that moves on by one at every reading, so that busy
// waits end at once; the simulated device stamps line changes with it.
struct FakeTicks {
  int32_t now = 1000;
  int32_t Read() { return now++; }
  int64_t Micros() const { return int64_t(now) * 1000; }
};

class Driver : public ::testing::Test {
 protected:
  Driver()
      : device([this] { return ticks.Micros(); }), driver(device, [this] { return ticks.Read(); }) {
    driver.WaitPassTime = [this](std::chrono::milliseconds pause) {
      waits.push_back(int(pause.count()));
    };
    driver.setComPort("1");
  }

  // The bytes of every frame the device decoded.
  std::vector<std::array<uint8_t, 5>> FrameBytes() const {
    std::vector<std::array<uint8_t, 5>> frames;
    for (const X10Frame& frame : device.Decoder().Frames()) frames.push_back(frame.bytes);
    return frames;
  }

  FakeTicks ticks;
  SimulatedCM17A device;
  CM17A driver;
  std::vector<int> waits;
};

using Bytes = std::array<uint8_t, 5>;

struct FrameCase {
  const char* house;
  const char* unit;
  int16_t command;
  Bytes bytes;
  const char* meaning;
};

TEST_F(Driver, SendsTheFrameOfEachCommand) {
  const FrameCase cases[] = {
      {"A", "1", 1, {0xD5, 0xAA, 0x60, 0x00, 0xAD}, "A1 On"},
      {"A", "1", 0, {0xD5, 0xAA, 0x60, 0x20, 0xAD}, "A1 Off"},
      {"B", "3", 0, {0xD5, 0xAA, 0x70, 0x28, 0xAD}, "B3 Off"},
      {"P", "16", 1, {0xD5, 0xAA, 0x34, 0x58, 0xAD}, "P16 On"},
      {"C", "10", 2, {0xD5, 0xAA, 0x44, 0x98, 0xAD}, "C Dim"},
      {"C", "2", 3, {0xD5, 0xAA, 0x40, 0x88, 0xAD}, "C Bright"},
      {"a", "1", 1, {0xD5, 0xAA, 0x60, 0x00, 0xAD}, "A1 On"},
      {"A", "1", 7, {0xD5, 0xAA, 0x60, 0x20, 0xAD}, "A1 Off"},
      {"A", "9", 1, {0xD5, 0xAA, 0x64, 0x00, 0xAD}, "A9 On"},
      {"A", "8", 1, {0xD5, 0xAA, 0x60, 0x58, 0xAD}, "A8 On"},
      {"Hall", "2 lamps", 1, {0xD5, 0xAA, 0xB0, 0x10, 0xAD}, "H2 On"},
      {"C", "0", 2, {0xD5, 0xAA, 0x40, 0x98, 0xAD}, "C Dim"},
  };
  ASSERT_EQ(driver.Init(), 0);
  for (const FrameCase& test : cases) {
    SCOPED_TRACE(std::string(test.house) + test.unit + " " + std::to_string(test.command));
    size_t before = device.Decoder().Frames().size();
    driver.Exec(test.house, test.unit, test.command);
    EXPECT_EQ(driver.Status(), "");
    EXPECT_EQ(driver.ErrorNumber(), 0);
    ASSERT_EQ(device.Decoder().Frames().size(), before + 1);
    const X10Frame& frame = device.Decoder().Frames().back();
    EXPECT_EQ(frame.bytes, test.bytes);
    EXPECT_TRUE(frame.valid);
    EXPECT_NE(DescribeFrame(frame).find(test.meaning), std::string::npos) << DescribeFrame(frame);
  }
  EXPECT_EQ(waits, std::vector<int>(std::size(cases), 2000)) << "a 2000 ms pause before each frame";
  EXPECT_TRUE(device.Decoder().PartialBits().empty());
}

TEST_F(Driver, PowerUpIsOneResetAndAFrameHasNoStrayBit) {
  ASSERT_EQ(driver.Init(), 0);
  const std::vector<LineChange>& changes = device.Changes();
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_FALSE(changes[0].dtr);
  EXPECT_FALSE(changes[1].dtr || changes[1].rts) << "both lines down";
  EXPECT_GE(changes[2].micros - changes[1].micros, 50'000) << "for the 50 ms wait";
  EXPECT_TRUE(changes[3].dtr && changes[3].rts) << "then standby";

  driver.Exec("A", "1", 1);
  EXPECT_EQ(device.Decoder().Resets(), 1);
  EXPECT_EQ(FrameBytes(), (std::vector<Bytes>{{0xD5, 0xAA, 0x60, 0x00, 0xAD}}));
  EXPECT_TRUE(device.Decoder().PartialBits().empty());
  EXPECT_EQ(changes.size(), 4u + 80u) << "two changes per bit, nothing else";
}

TEST_F(Driver, EveryPulseAndStandbyLastsAtLeastOneMillisecond) {
  ASSERT_EQ(driver.Init(), 0);
  driver.Exec("D", "5", 0);
  ASSERT_EQ(device.Decoder().Frames().size(), 1u);
  const std::vector<DecodedBit>& bits = device.Decoder().Frames()[0].bits;
  ASSERT_EQ(bits.size(), 40u);
  // 0xD5 goes out as DTR, DTR, RTS, DTR, RTS, DTR, RTS, DTR.
  std::vector<int> first;
  for (size_t i = 0; i < 8; ++i) first.push_back(bits[i].value);
  EXPECT_EQ(first, (std::vector<int>{1, 1, 0, 1, 0, 1, 0, 1}));
  for (size_t i = 0; i < bits.size(); ++i) {
    EXPECT_GE(bits[i].up - bits[i].down, 1000) << "pulse " << i;
    if (i > 0) {
      EXPECT_GE(bits[i].down - bits[i - 1].up, 1000) << "standby before bit " << i;
    }
  }
}

struct RefusedCase {
  const char* house;
  const char* unit;
  int16_t command;
  const char* status;
  int32_t number;
};

TEST_F(Driver, InvalidInputSendsNothingAndIsRecorded) {
  const RefusedCase cases[] = {
      {"Q", "1", 1, "House letter must be A to PExec ", 9},
      {"", "1", 1, "House letter must be A to PExec ", 9},
      {" ", "B2", 1, "House letter must be A to PExec ", 9},
      {"U", "nknown", 1, "House letter must be A to PExec ", 9},
      {"A", "17", 1, "Unit must be 1 to 16Exec ", 9},
      {"A", "0", 0, "Unit must be 1 to 16Exec ", 9},
      {"A", "", 7, "Unit must be 1 to 16Exec ", 9},
      {"A", "99999", 2, "OverflowExec ", 6},
  };
  ASSERT_EQ(driver.Init(), 0);
  size_t changesAfterInit = device.Changes().size();
  for (const RefusedCase& test : cases) {
    SCOPED_TRACE(std::string(test.house) + "/" + test.unit);
    driver.Exec(test.house, test.unit, test.command);
    EXPECT_EQ(driver.Status(), test.status);
    EXPECT_EQ(driver.ErrorNumber(), test.number);
  }
  EXPECT_EQ(device.Changes().size(), changesAfterInit) << "the lines never moved";
  EXPECT_TRUE(waits.empty()) << "no pause for a frame that is not sent";

  driver.Exec("A", "1", 1);
  EXPECT_EQ(driver.Status(), "") << "a success after a failure clears the status";
  EXPECT_EQ(driver.ErrorNumber(), 0);
  EXPECT_EQ(FrameBytes(), (std::vector<Bytes>{{0xD5, 0xAA, 0x60, 0x00, 0xAD}}));
}

TEST_F(Driver, PortThatDoesNotExistIsNeverPulsed) {
  for (const char* port : {"0", "-1", "COM2", ""}) {
    SCOPED_TRACE(port);
    driver.setComPort(port);
    EXPECT_EQ(driver.Init(), kErrorNoSuchPort);
    EXPECT_EQ(driver.Status(), "No such serial port: " + std::string(port) + "OpenPort ");
  }
  EXPECT_TRUE(device.Changes().empty());
}

TEST_F(Driver, PortInUseFailsToOpen) {
  device.OpenFault = XapError(2, "Device or resource busy");
  EXPECT_EQ(driver.Init(), 2);
  EXPECT_EQ(driver.Status(), "Device or resource busyOpenPort ");
  EXPECT_TRUE(device.Changes().empty());
}

TEST_F(Driver, InitTwiceKeepsThePortAndPowersUpAgain) {
  ASSERT_EQ(driver.Init(), 0);
  driver.setComPort("2");
  ASSERT_EQ(driver.Init(), 0);
  EXPECT_EQ(device.Opens(), 1);
  EXPECT_EQ(device.OpenedPort(), "1");
  EXPECT_EQ(driver.ComPort(), "2") << "the setting is kept, the open port stays";
  EXPECT_EQ(device.Decoder().Resets(), 2);
  EXPECT_EQ(device.Changes().size(), 8u);
}

TEST_F(Driver, LineFailuresAreRecordedOrRaisedAndReleaseTheLock) {
  device.LineFault = XapError(5, "Input/output error");
  device.LineFaultAfter = 0;
  EXPECT_THROW(driver.Init(), XapError) << "a failed power-up reaches the caller";

  device.LineFaultAfter = 4 + 20;  // the adapter goes away in the middle of a frame
  device.LineFault.reset();
  ASSERT_EQ(driver.Init(), 0);
  device.LineFault = XapError(5, "Input/output error");
  driver.Exec("A", "1", 1);
  EXPECT_EQ(driver.Status(), "Input/output errorExec ");
  EXPECT_EQ(driver.ErrorNumber(), 5);

  bool taken = false;
  std::thread other([&] {
    LockEnter();
    taken = true;
    LockLeave();
  });
  other.join();
  EXPECT_TRUE(taken) << "the failure did not leave the lock held";
}

TEST_F(Driver, ResetComClosesThePort) {
  ASSERT_EQ(driver.Init(), 0);
  driver.ResetCom();
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(driver.Status(), "");
}

TEST(DriverDelay, SurvivesTheWrapOfTheTickCounter) {
  int32_t now = 2147483647 - 30;
  SimulatedCM17A device([&] { return int64_t(now) * 1000; });
  CM17A driver(device, [&] { return now = int32_t(uint32_t(now) + 1u); });
  driver.WaitPassTime = [](std::chrono::milliseconds) {};
  driver.setComPort("1");
  ASSERT_EQ(driver.Init(), 0);
  driver.Exec("A", "1", 1);
  ASSERT_EQ(device.Decoder().Frames().size(), 1u);
  EXPECT_TRUE(device.Decoder().Frames()[0].valid);
}

TEST(DriverLock, LivesWithTheDriver) {
  SimulatedCM17A device;
  {
    CM17A driver(device);
    EXPECT_TRUE(LockIsInitialized());
  }
  EXPECT_FALSE(LockIsInitialized());
}

}  // namespace
}  // namespace vok
