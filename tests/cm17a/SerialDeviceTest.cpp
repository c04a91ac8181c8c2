#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cm17a/SerialLines.h"
#include "tests/TempFolder.h"

namespace vok {
namespace {

// Only names are computed here; no device is opened.
TEST(SerialDeviceFor, MapsPortNumbersAndPaths) {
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

TEST(SerialDeviceFor, ResolvesLinksToOneName) {
  testing::TempFolder folder;
  std::filesystem::path device = folder.Path() / "ttyFAKE0";
  std::filesystem::path link = folder.Path() / "by-id-link";
  std::ofstream(device.string()) << "";
  std::filesystem::create_symlink(device, link);
  EXPECT_EQ(SerialDeviceFor(link.string()), device.string());
}

}  // namespace
}  // namespace vok
