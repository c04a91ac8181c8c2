/*
 * Tests the data text passed to a send, in which names and values are joined by SOH and entries by
 * NUL. It covers splitting and joining that text and ComposeSendMessage, which turns it into a
 * whole xAP message with the header from XapGlobal.
 */
#include "xap/SendData.h"

#include <gtest/gtest.h>

#include "xap/XapGlobal.h"

namespace vok {
namespace {

using namespace std::string_literals;

struct SplitCase {
  const char* legend;
  std::string data;
  std::vector<SendItem> items;
};

TEST(SplitSendData, SplitsAtNulThenAtTheFirstSoh) {
  // Empty entries, such as a trailing or doubled NUL, give nothing, and an entry without SOH is
  // skipped. Only the first SOH divides, so a value may hold more of them.
  const SplitCase cases[] = {
      {"two entries", "Time\1noon\0Type\1x"s, {{"Time", "noon"}, {"Type", "x"}}},
      {"trailing NUL", "Time\1noon\0"s, {{"Time", "noon"}}},
      {"value holding SOH", "Data\1a\1b"s, {{"Data", "a\1b"}}},
      {"entry without SOH skipped", "junk\0A\1b"s, {{"A", "b"}}},
      {"empty name", "\1value"s, {{"", "value"}}},
      {"empty value", "Name\1"s, {{"Name", ""}}},
      {"empty data", ""s, {}},
      {"only separators", "\0\0"s, {}},
  };
  for (const SplitCase& test : cases) {
    SCOPED_TRACE(test.legend);
    EXPECT_EQ(SplitSendData(test.data), test.items);
  }
}

TEST(JoinSendData, IsTheInverseOfSplit) {
  std::string data = JoinSendData({{"Time", "t"}, {"Type", "x"}, {"Data", "d=e"}});
  EXPECT_EQ(data, "Time\1t\0Type\1x\0Data\1d=e"s);
  EXPECT_EQ(SplitSendData(data),
            (std::vector<SendItem>{{"Time", "t"}, {"Type", "x"}, {"Data", "d=e"}}));
}

TEST(JoinSendData, ValuesCannotAddEntries) {
  std::string device = "A1\0Event\1off"s;
  // Joining strips NUL and SOH from a value, so the device text cannot add an Event entry.
  EXPECT_EQ(SplitSendData(JoinSendData({{"Event", "on"}, {"Device", device}})),
            (std::vector<SendItem>{{"Event", "on"}, {"Device", "A1Eventoff"}}));
}

class ComposeSend : public ::testing::Test {
 protected:
  ComposeSend() {
    global.XapSource = "vok.CM17A.PC1";
    global.XapUID = "FF004700";
    global.HeaderPrefix = "xap-header\n{\nv=12\nhop=1\nuid=";
  }
  XapGlobal global;
};

TEST_F(ComposeSend, BuildsOneBlockFromTheDataText) {
  EXPECT_EQ(ComposeSendMessage(global, "", "xAP-x10.Event", "Event",
                               JoinSendData({{"Event", "on"}, {"Device", "A1"}}), "", ""),
            "xap-header\n{\nv=12\nhop=1\nuid=FF004700\nclass=xAP-x10.Event\nsource=vok.CM17A.PC1\n"
            "}\nEvent\n{\nEvent=on\nDevice=A1\n}\n");
}

TEST_F(ComposeSend, TargetSubaddressAndUid) {
  // A subaddress is added to the source after a colon, a target gets its own line, and the uid
  // given replaces the global one.
  EXPECT_EQ(ComposeSendMessage(global, "other.tool.node", "RID.Echo", "Echo.Response",
                               "Response\1hello", "3", "FF00AB01"),
            "xap-header\n{\nv=12\nhop=1\nuid=FF00AB01\nclass=RID.Echo\nsource=vok.CM17A.PC1:3\n"
            "target=other.tool.node\n}\nEcho.Response\n{\nResponse=hello\n}\n");
}

}  // namespace
}  // namespace vok
