/*
 * Checks three things about the computer name. ShortHostName keeps only the part before the first
 * dot. XapGlobal reads the name once through its ReadComputerName hook and then reuses it. The
 * real read gives a non-empty name with no domain.
 */
#include "xap/ComputerName.h"

#include <gtest/gtest.h>

#include "xap/XapGlobal.h"

namespace vok {
namespace {

TEST(ShortHostName, KeepsThePartBeforeTheFirstDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"OFFICE", "OFFICE"}, {"pc1.home.lan", "pc1"}, {"", ""}, {".odd", ""}};
  for (auto [host, name] : cases) EXPECT_EQ(ShortHostName(host), name) << host;
}

TEST(ComputerName, IsReadOnceAndKept) {
  XapGlobal global;
  int reads = 0;
  global.ReadComputerName = [&] {
    ++reads;
    return std::string("OFFICE");
  };
  EXPECT_EQ(global.ComputerName(), "OFFICE");
  EXPECT_EQ(global.ComputerName(), "OFFICE");
  EXPECT_EQ(reads, 1);
}

TEST(ComputerName, ComesFromTheOperatingSystemWithoutADomain) {
  std::string name = ReadComputerName();
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find('.'), std::string::npos);
}

}  // namespace
}  // namespace vok
