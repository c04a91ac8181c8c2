/*
 * Checks the heartbeat and header texts byte for byte, checks that a pipe in the identity turns
 * into a line feed, and checks how the heartbeat interval is clamped.
 */
#include "xap/Heartbeat.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

TEST(Heartbeat, TextIsExactToTheByte) {
  // The head ends at "interval=" and the tail begins with a 0, so the 60 given between them is
  // announced as 600.
  std::string text =
      BuildHeartbeatHead("FF004700", "vok.CM17A.PC1") + "60" + BuildHeartbeatTail(32768);
  EXPECT_EQ(text,
            "xap-hbeat\n{\nv=12\nhop=1\nuid=FF004700\nclass=xap-hbeat.alive\n"
            "source=vok.CM17A.PC1\ninterval=600\nport=32768\n}\n");
}

TEST(Heartbeat, PipesInTheIdentityBecomeLineFeeds) {
  EXPECT_EQ(BuildHeartbeatHead("F|F", "a|b"),
            "xap-hbeat\n{\nv=12\nhop=1\nuid=F\nF\nclass=xap-hbeat.alive\nsource=a\nb\ninterval=");
  EXPECT_EQ(BuildHeartbeatHead("", "vok.CM17A.PC1"),
            "xap-hbeat\n{\nv=12\nhop=1\nuid=\nclass=xap-hbeat.alive\nsource=vok.CM17A.PC1\n"
            "interval=");
}

TEST(Heartbeat, HeaderPrefixEndsWithTheUidLabel) {
  EXPECT_EQ(BuildHeaderPrefix(), "xap-header\n{\nv=12\nhop=1\nuid=");
}

TEST(Heartbeat, IntervalIsClamped) {
  // Below 1 gives 0, 1 to 5 gives 5, and above 60 gives 60; the int extremes come out the same
  // way.
  const std::pair<int, int> cases[] = {{-5, 0},  {0, 0},    {1, 5},           {3, 5},
                                       {4, 5},   {5, 5},    {6, 6},           {60, 60},
                                       {61, 60}, {120, 60}, {2147483647, 60}, {-2147483647 - 1, 0}};
  for (auto [given, clamped] : cases) {
    EXPECT_EQ(ClampHeartbeatInterval(given), clamped) << given;
  }
}

}  // namespace
}  // namespace vok
