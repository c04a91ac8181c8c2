// The driver against the simulated transmitter, on a fake millisecond clock:
// frames, timing, failures and the fixes for partial frames.
#include "cm17a/CM17A.h"

#include <gtest/gtest.h>

#include <thread>

#include "cm17a/SimulatedCM17A.h"
#include "support/SendLock.h"

namespace vok {
namespace {

// A microsecond counter that moves on by 100 at every reading, so that busy
// waits end at once; the simulated device stamps line changes with it.
struct FakeTicks {
  // The clock starts at 1,000,000 µs, and Read adds 100 before it returns, so the first reading is
  // 1,000,100. Micros gives the current value without moving it, so the device's stamps never add
  // time of their own.
  int64_t now = 1'000'000;
  int64_t Read() { return now += 100; }
  int64_t Micros() const { return now; }
};

using Bytes = std::array<uint8_t, 5>;

// Members are built in the order they are declared: ticks, then device, then driver. Both lambdas
// call into ticks, so it has to come first. The device stamps with Micros and the driver reads
// with Read, so only the driver's readings move fake time forward.
class Driver : public ::testing::Test {
 protected:
  Driver()
      : device([this] { return ticks.Micros(); }), driver(device, [this] { return ticks.Read(); }) {
    // Pauses are recorded and not slept. The clock does not move during them, unless a test puts
    // in a wait that advances ticks itself.
    driver.WaitPassTime = [this](std::chrono::milliseconds pause) {
      waits.push_back(int(pause.count()));
    };
    // "1" is a setting that Init accepts. The settings "0", "-1", "COM2" and "" are refused below.
    driver.setComPort("1");
  }

  // The bytes of every frame the device decoded.
  std::vector<std::array<uint8_t, 5>> FrameBytes() const {
    std::vector<std::array<uint8_t, 5>> frames;
    // Every decoded frame is kept, valid or not, in the order the decoder finished them.
    for (const X10Frame& frame : device.Decoder().Frames()) frames.push_back(frame.bytes);
    return frames;
  }

  FakeTicks ticks;
  SimulatedCM17A device;
  CM17A driver;
  std::vector<int> waits;
};

// One row gives the inputs to Exec, the five bytes the device must decode, and a piece of text
// that must appear in DescribeFrame of that frame.
struct FrameCase {
  const char* name;
  const char* house;
  const char* unit;
  int16_t command;
  Bytes bytes;
  const char* meaning;  // as the decoder describes the frame
};

// A failing row is named, not dumped as bytes.
void PrintTo(const FrameCase& row, std::ostream* out) {
  *out << row.name;
}

// The fixture together with a FrameCase parameter, so that each row runs on a fresh device, driver
// and clock.
class DriverFrame : public Driver, public ::testing::WithParamInterface<FrameCase> {};

// Each test is named by the row's name field. "A1On" and "P16On" appear in both instantiations,
// but each instantiation puts its own prefix on them.
std::string RowName(const ::testing::TestParamInfo<FrameCase>& row) {
  return row.param.name;
}

// A single Init and a single Exec must give an empty status, an error number of zero, and exactly
// one valid frame. The only pause is the 2000 ms before the frame, and no stray bits may be left
// over.
TEST_P(DriverFrame, SendsTheFrameOfTheCommandAfterThePause) {
  const FrameCase& test = GetParam();
  ASSERT_EQ(driver.Init(), 0);
  driver.Exec(test.house, test.unit, test.command);
  EXPECT_EQ(driver.Status(), "");
  EXPECT_EQ(driver.ErrorNumber(), 0);
  // This is an ASSERT so that the back() below is never reached on an empty list.
  ASSERT_EQ(device.Decoder().Frames().size(), 1u);
  const X10Frame& frame = device.Decoder().Frames().back();
  EXPECT_EQ(frame.bytes, test.bytes);
  EXPECT_TRUE(frame.valid);
  // A substring match, so that the bytes DescribeFrame prints first do not have to be repeated
  // here. On failure the whole description is printed.
  EXPECT_NE(DescribeFrame(frame).find(test.meaning), std::string::npos) << DescribeFrame(frame);
  EXPECT_EQ(waits, std::vector<int>{2000}) << "a 2000 ms pause before the frame";
  EXPECT_TRUE(device.Decoder().PartialBits().empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Commands, DriverFrame, ::testing::Values(
    FrameCase{"A1On", "A", "1", 1, {0xD5, 0xAA, 0x60, 0x00, 0xAD}, "A1 On"},
    FrameCase{"A1Off", "A", "1", 0, {0xD5, 0xAA, 0x60, 0x20, 0xAD}, "A1 Off"},
    FrameCase{"B3Off", "B", "3", 0, {0xD5, 0xAA, 0x70, 0x28, 0xAD}, "B3 Off"},
    FrameCase{"P16On", "P", "16", 1, {0xD5, 0xAA, 0x34, 0x58, 0xAD}, "P16 On"},
    FrameCase{"DimCarriesNoUnit", "C", "10", 2, {0xD5, 0xAA, 0x44, 0x98, 0xAD}, "C Dim"},
    FrameCase{"BrightCarriesNoUnit", "C", "2", 3, {0xD5, 0xAA, 0x40, 0x88, 0xAD}, "C Bright"},
    FrameCase{"LowerCaseHouse", "a", "1", 1, {0xD5, 0xAA, 0x60, 0x00, 0xAD}, "A1 On"},
    FrameCase{"AnyOtherCodeIsOff", "A", "1", 7, {0xD5, 0xAA, 0x60, 0x20, 0xAD}, "A1 Off"},
    FrameCase{"A9On", "A", "9", 1, {0xD5, 0xAA, 0x64, 0x00, 0xAD}, "A9 On"},
    FrameCase{"A8On", "A", "8", 1, {0xD5, 0xAA, 0x60, 0x58, 0xAD}, "A8 On"},
    FrameCase{"WordsReadByLetterAndNumber", "Hall", "2 lamps", 1, {0xD5, 0xAA, 0xB0, 0x10, 0xAD}, "H2 On"},
    FrameCase{"DimOfUnitZero", "C", "0", 2, {0xD5, 0xAA, 0x40, 0x98, 0xAD}, "C Dim"}),
    RowName);

// Every house code and every unit code, written out from the code tables of
// the CM17A's protocol rather than read from the program's own tables: house
// letter n meets unit n (on) and unit 17 - n (off).
INSTANTIATE_TEST_SUITE_P(EveryHouseAndUnit, DriverFrame, ::testing::Values(
    FrameCase{"A1On", "A", "1", 1, {0xD5, 0xAA, 0x60, 0x00, 0xAD}, "A1 On"},
    FrameCase{"B2On", "B", "2", 1, {0xD5, 0xAA, 0x70, 0x10, 0xAD}, "B2 On"},
    FrameCase{"C3On", "C", "3", 1, {0xD5, 0xAA, 0x40, 0x08, 0xAD}, "C3 On"},
    FrameCase{"D4On", "D", "4", 1, {0xD5, 0xAA, 0x50, 0x18, 0xAD}, "D4 On"},
    FrameCase{"E5On", "E", "5", 1, {0xD5, 0xAA, 0x80, 0x40, 0xAD}, "E5 On"},
    FrameCase{"F6On", "F", "6", 1, {0xD5, 0xAA, 0x90, 0x50, 0xAD}, "F6 On"},
    FrameCase{"G7On", "G", "7", 1, {0xD5, 0xAA, 0xA0, 0x48, 0xAD}, "G7 On"},
    FrameCase{"H8On", "H", "8", 1, {0xD5, 0xAA, 0xB0, 0x58, 0xAD}, "H8 On"},
    FrameCase{"I9On", "I", "9", 1, {0xD5, 0xAA, 0xE4, 0x00, 0xAD}, "I9 On"},
    FrameCase{"J10On", "J", "10", 1, {0xD5, 0xAA, 0xF4, 0x10, 0xAD}, "J10 On"},
    FrameCase{"K11On", "K", "11", 1, {0xD5, 0xAA, 0xC4, 0x08, 0xAD}, "K11 On"},
    FrameCase{"L12On", "L", "12", 1, {0xD5, 0xAA, 0xD4, 0x18, 0xAD}, "L12 On"},
    FrameCase{"M13On", "M", "13", 1, {0xD5, 0xAA, 0x04, 0x40, 0xAD}, "M13 On"},
    FrameCase{"N14On", "N", "14", 1, {0xD5, 0xAA, 0x14, 0x50, 0xAD}, "N14 On"},
    FrameCase{"O15On", "O", "15", 1, {0xD5, 0xAA, 0x24, 0x48, 0xAD}, "O15 On"},
    FrameCase{"P16On", "P", "16", 1, {0xD5, 0xAA, 0x34, 0x58, 0xAD}, "P16 On"},
    FrameCase{"A16Off", "A", "16", 0, {0xD5, 0xAA, 0x64, 0x78, 0xAD}, "A16 Off"},
    FrameCase{"B15Off", "B", "15", 0, {0xD5, 0xAA, 0x74, 0x68, 0xAD}, "B15 Off"},
    FrameCase{"C14Off", "C", "14", 0, {0xD5, 0xAA, 0x44, 0x70, 0xAD}, "C14 Off"},
    FrameCase{"D13Off", "D", "13", 0, {0xD5, 0xAA, 0x54, 0x60, 0xAD}, "D13 Off"},
    FrameCase{"E12Off", "E", "12", 0, {0xD5, 0xAA, 0x84, 0x38, 0xAD}, "E12 Off"},
    FrameCase{"F11Off", "F", "11", 0, {0xD5, 0xAA, 0x94, 0x28, 0xAD}, "F11 Off"},
    FrameCase{"G10Off", "G", "10", 0, {0xD5, 0xAA, 0xA4, 0x30, 0xAD}, "G10 Off"},
    FrameCase{"H9Off", "H", "9", 0, {0xD5, 0xAA, 0xB4, 0x20, 0xAD}, "H9 Off"},
    FrameCase{"I8Off", "I", "8", 0, {0xD5, 0xAA, 0xE0, 0x78, 0xAD}, "I8 Off"},
    FrameCase{"J7Off", "J", "7", 0, {0xD5, 0xAA, 0xF0, 0x68, 0xAD}, "J7 Off"},
    FrameCase{"K6Off", "K", "6", 0, {0xD5, 0xAA, 0xC0, 0x70, 0xAD}, "K6 Off"},
    FrameCase{"L5Off", "L", "5", 0, {0xD5, 0xAA, 0xD0, 0x60, 0xAD}, "L5 Off"},
    FrameCase{"M4Off", "M", "4", 0, {0xD5, 0xAA, 0x00, 0x38, 0xAD}, "M4 Off"},
    FrameCase{"N3Off", "N", "3", 0, {0xD5, 0xAA, 0x10, 0x28, 0xAD}, "N3 Off"},
    FrameCase{"O2Off", "O", "2", 0, {0xD5, 0xAA, 0x20, 0x30, 0xAD}, "O2 Off"},
    FrameCase{"P1Off", "P", "1", 0, {0xD5, 0xAA, 0x30, 0x20, 0xAD}, "P1 Off"}),
    RowName);
// clang-format on

TEST_F(Driver, PowerUpIsOneResetAndAFrameHasNoStrayBit) {
  // Power-up gives four line changes. Change 0 lowers DTR, change 1 has both lines down, and
  // change 3 has both up again for standby.
  ASSERT_EQ(driver.Init(), 0);
  const std::vector<LineChange>& changes = device.Changes();
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_FALSE(changes[0].dtr);
  EXPECT_FALSE(changes[1].dtr || changes[1].rts) << "both lines down";
  // The clock gains 100 µs per reading, so a 50 ms wait needs at least 500 readings. The device
  // stamps changes 1 and 2 from that same clock.
  EXPECT_GE(changes[2].micros - changes[1].micros, 50'000) << "for the 50 ms wait";
  EXPECT_TRUE(changes[3].dtr && changes[3].rts) << "then standby";

  driver.Exec("A", "1", 1);
  // The one reset counted is the power-up. Exec adds no reset of its own before the frame.
  EXPECT_EQ(device.Decoder().Resets(), 1);
  EXPECT_EQ(FrameBytes(), (std::vector<Bytes>{{0xD5, 0xAA, 0x60, 0x00, 0xAD}}));
  EXPECT_TRUE(device.Decoder().PartialBits().empty());
  // The frame has 40 bits with two changes each, giving 80, on top of the 4 power-up changes.
  EXPECT_EQ(changes.size(), 4u + 80u) << "two changes per bit, nothing else";
}

TEST_F(Driver, EveryPulseAndStandbyLastsAtLeastOneMillisecond) {
  ASSERT_EQ(driver.Init(), 0);
  driver.Exec("D", "5", 0);
  ASSERT_EQ(device.Decoder().Frames().size(), 1u);
  const std::vector<DecodedBit>& bits = device.Decoder().Frames()[0].bits;
  // Five bytes of eight bits make 40 bits.
  ASSERT_EQ(bits.size(), 40u);
  // 0xD5 goes out as DTR, DTR, RTS, DTR, RTS, DTR, RTS, DTR.
  std::vector<int> first;
  // A value of 1 is a DTR pulse and 0 is an RTS pulse, the same convention the decoder tests
  // script.
  for (size_t i = 0; i < 8; ++i) first.push_back(bits[i].value);
  EXPECT_EQ(first, (std::vector<int>{1, 1, 0, 1, 0, 1, 0, 1}));
  for (size_t i = 0; i < bits.size(); ++i) {
    // How long the pulse lasted, on the driver's own clock: from the line going down to it coming
    // back up.
    EXPECT_GE(bits[i].up - bits[i].down, 1000) << "pulse " << i;
    if (i > 0) {
      // How long the standby lasted, from the end of the previous pulse to the start of this one.
      EXPECT_GE(bits[i].down - bits[i - 1].up, 1000) << "standby before bit " << i;
    }
  }
}

// The status is the message with the operation name and a space stuck straight onto its end. The
// number is the ErrorNumber expected after the call.
struct RefusedCase {
  const char* house;
  const char* unit;
  int16_t command;
  const char* status;
  int32_t number;
};

TEST_F(Driver, InvalidInputSendsNothingAndIsRecorded) {
  // Unit "0" is refused for an Off (command 0) but accepted for a Dim in DimOfUnitZero. Unit
  // "99999" gives the overflow status even for a Dim. The house is checked before the unit, so
  // "U"/"nknown" fails on the house.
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
  // The count is taken after Init, so that only the line changes made by Exec are compared.
  size_t changesAfterInit = device.Changes().size();
  for (const RefusedCase& test : cases) {
    SCOPED_TRACE(std::string(test.house) + "/" + test.unit);
    driver.Exec(test.house, test.unit, test.command);
    EXPECT_EQ(driver.Status(), test.status);
    EXPECT_EQ(driver.ErrorNumber(), test.number);
  }
  // None of the refused calls moved a line.
  EXPECT_EQ(device.Changes().size(), changesAfterInit) << "the lines never moved";
  EXPECT_TRUE(waits.empty()) << "no pause for a frame that is not sent";

  // After the refusals, the one frame in FrameBytes comes from this call alone. That shows no
  // refused call produced a frame.
  driver.Exec("A", "1", 1);
  EXPECT_EQ(driver.Status(), "") << "a success after a failure clears the status";
  EXPECT_EQ(driver.ErrorNumber(), 0);
  EXPECT_EQ(FrameBytes(), (std::vector<Bytes>{{0xD5, 0xAA, 0x60, 0x00, 0xAD}}));
}

TEST_F(Driver, PortThatDoesNotExistIsNeverPulsed) {
  // Each of these settings is one that SerialDeviceFor maps to no device.
  for (const char* port : {"0", "-1", "COM2", ""}) {
    SCOPED_TRACE(port);
    driver.setComPort(port);
    EXPECT_EQ(driver.Init(), kErrorNoSuchPort);
    EXPECT_EQ(driver.Status(), "No such serial port: " + std::string(port) + "OpenPort ");
  }
  // A refused setting never reaches an open, so no line ever changes.
  EXPECT_TRUE(device.Changes().empty());
}

TEST_F(Driver, PortInUseFailsToOpen) {
  // The fault's number becomes the value Init returns, and its text becomes the start of the
  // status.
  device.OpenFault = XapError(2, "Device or resource busy");
  EXPECT_EQ(driver.Init(), 2);
  EXPECT_EQ(driver.Status(), "Device or resource busyOpenPort ");
  EXPECT_TRUE(device.Changes().empty());
}

// After a second Init with another setting, the device still counts only one open, on port "1".
// Power-up runs again, giving 2 resets and 2 × 4 line changes.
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
  // Init raises the failure as an XapError rather than returning a code.
  EXPECT_THROW(driver.Init(), XapError) << "a failed power-up reaches the caller";

  // The count covers the 4 power-up changes and then 20 changes, which is 10 bits into the frame.
  // The fault is cleared so that Init itself can succeed.
  device.LineFaultAfter = 4 + 20;  // the adapter goes away in the middle of a frame
  device.LineFault.reset();
  ASSERT_EQ(driver.Init(), 0);
  device.LineFault = XapError(5, "Input/output error");
  // Exec records the failure in its status and error number instead of throwing.
  driver.Exec("A", "1", 1);
  EXPECT_EQ(driver.Status(), "Input/output errorExec ");
  EXPECT_EQ(driver.ErrorNumber(), 5);

  bool taken = false;
  // The lock is taken from another thread. If Exec had left it held, LockEnter there would block
  // and the join would not return.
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

TEST_F(Driver, AGapPacesFramesThatFollowCloselyAndNotOnesAfterAQuietSpell) {
  // This setting takes the place of the 2000 ms pause seen in DriverFrame. The first Exec shows
  // that the gap is also kept after opening the port.
  driver.FrameGapMilliseconds = 1000;
  ASSERT_EQ(driver.Init(), 0);
  driver.Exec("A", "1", 1);  // right after opening the port
  driver.Exec("A", "2", 1);  // right after the first frame
  EXPECT_EQ(waits, (std::vector<int>{1000, 1000}));

  // 400,000 µs is 400 ms, so the wait is 1000 − 400 = 600 ms.
  ticks.now += 400'000;  // 400 ms after the second frame
  driver.Exec("A", "3", 1);
  EXPECT_EQ(waits.back(), 600) << "only what is left of the gap";

  waits.clear();
  // 1,000,000 µs is a full 1000 ms, so the gap has already passed and no wait is needed.
  ticks.now += 1'000'000;  // a quiet spell longer than the gap
  driver.Exec("A", "4", 1);
  EXPECT_TRUE(waits.empty()) << "goes out at once";
  EXPECT_EQ(device.Decoder().Frames().size(), 4u);
}

TEST_F(Driver, AGapIsCountedFromTheEndOfAFrame) {
  driver.FrameGapMilliseconds = 1000;
  ASSERT_EQ(driver.Init(), 0);
  // Five seconds of quiet means the first frame goes out with no wait.
  ticks.now += 5'000'000;
  driver.Exec("A", "1", 1);
  // The time stamp of the last line change of the first frame.
  int64_t frameEnd = device.Changes().back().micros;
  driver.WaitPassTime = [&](std::chrono::milliseconds pause) {
    waits.push_back(int(pause.count()));
    // The pause is in milliseconds and the clock in microseconds, so the clock moves on by pause ×
    // 1000 and the gap really passes on the line.
    ticks.now += pause.count() * 1000;  // the wait passes its time
  };
  driver.Exec("A", "2", 1);
  ASSERT_EQ(device.Decoder().Frames().size(), 2u);
  int64_t nextStart = device.Decoder().Frames()[1].bits.front().down;
  EXPECT_GE(nextStart - frameEnd, 1'000'000) << "a second between the frames on the line";
}

TEST(DriverDelay, SurvivesTheWrapOfTheTickCounter) {
  // The driver's counter wraps mid-frame; the device keeps time of its own.
  int64_t now = INT64_MAX - 30'000;
  int64_t elapsed = 0;
  // The device stamps with elapsed, which only ever grows. The decoder therefore measures true
  // intervals whatever the driver's counter does.
  SimulatedCM17A device([&] { return elapsed; });
  CM17A driver(device, [&] {
    elapsed += 100;
    // The addition is done in uint64_t, where it wraps modulo 2^64, and the result is converted
    // back to int64_t.
    return now = int64_t(uint64_t(now) + 100u);
  });
  driver.WaitPassTime = [](std::chrono::milliseconds) {};
  driver.setComPort("1");
  ASSERT_EQ(driver.Init(), 0);
  driver.Exec("A", "1", 1);
  ASSERT_EQ(device.Decoder().Frames().size(), 1u);
  EXPECT_TRUE(device.Decoder().Frames()[0].valid);
}

// The lock exists while a CM17A exists and is gone once that driver is destroyed. This driver uses
// the constructor that takes only the device.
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
