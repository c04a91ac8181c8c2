/*
 * Checks how port settings are turned into device names. Number settings become /dev/ttyS device
 * names and paths are kept as given. PortForDriver normalises ports the way people type them, and
 * DescribePortSetting gives the name a setting ends at. A link made in a temporary folder must
 * resolve to its target.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cm17a/SerialLines.h"
#include "tests/TempFolder.h"

namespace vok {
namespace {

// Only names are computed here; no device is opened.
TEST(SerialDeviceFor, MapsPortNumbersAndPaths) {
  // Port n becomes ttyS(n−1), so "3" gives ttyS2. Leading spaces are skipped, and "2.5" reads as
  // 2, giving ttyS1. Zero, negative, non-numeric, empty and overflowing settings give no device.
  // An absolute path is kept even if it does not exist.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"1", "/dev/ttyS0"},     {"3", "/dev/ttyS2"},
      {" 3", "/dev/ttyS2"},    {"2.5", "/dev/ttyS1"},
      {"0", std::nullopt},     {"-1", std::nullopt},
      {"COM2", std::nullopt},  {"", std::nullopt},
      {"99999", std::nullopt}, {"/dev/no-such-port", "/dev/no-such-port"},
  };
  for (const auto& [setting, device] : cases) {
    EXPECT_EQ(SerialDeviceFor(setting), device) << setting;
  }
}

// Ports typed the way other serial tools take them.
TEST(PortForDriver, ReadsPortsAsPeopleTypeThem) {
  // The COM prefix is stripped in either case. A bare device name gets /dev/ in front, except that
  // a setting with a slash and no leading number reads as "0". "COM" with no digits is taken as a
  // name.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"1", "1"},
      {" 3 ", "3"},
      {"COM3", "3"},
      {"com12", "12"},
      {"ttyUSB0", "/dev/ttyUSB0"},
      {"serial/by-id", "0"},  // not a name: read as before, its leading number (none: 0)
      {"/dev/serial/by-id/usb-X10", "/dev/serial/by-id/usb-X10"},
      {"rfcomm0", "/dev/rfcomm0"},
      {"tty.usbserial-A1", "/dev/tty.usbserial-A1"},
      {"2.5", "2"},
      {"x!2", "0"},
      {"COM", "/dev/COM"},
      {"99999999", "99999999"},
      {"1e9", std::nullopt},  // read as its number, which overflows
  };
  for (const auto& [setting, port] : cases) {
    EXPECT_EQ(PortForDriver(setting), port) << setting;
  }
  // "COM3" reads as port 3, which is /dev/ttyS2 in the table above. "x!2" reads as "0", which has
  // no device.
  EXPECT_EQ(DescribePortSetting("COM3"), "/dev/ttyS2");
  EXPECT_EQ(DescribePortSetting("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(DescribePortSetting("x!2"), "no serial port");
}

TEST(SerialDeviceFor, ResolvesLinksToOneName) {
  testing::TempFolder folder;
  std::filesystem::path device = folder.Path() / "ttyFAKE0";
  std::filesystem::path link = folder.Path() / "by-id-link";
  // A temporary ofstream creates an empty ordinary file and closes it by the end of the statement,
  // before the link is made.
  std::ofstream(device.string()) << "";
  std::filesystem::create_symlink(device, link);
  EXPECT_EQ(SerialDeviceFor(link.string()), device.string());
}

}  // namespace
}  // namespace vok
