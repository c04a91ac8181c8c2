/*
 * Tests XapMessage parsing, composing and address matching with GoogleTest. The parse tests feed
 * xAP text through FromXap. They then read back the header fields, block names and items, and the
 * error log written through a shared XapGlobal whose base path is a temporary folder. The compose
 * tests build a message with the setters and Add calls and compare the ToXap output. Other tests
 * bound the parse cost, check that a move-only message keeps its views into its text valid, and
 * compare the name hash with a plain byte-at-a-time SipHash-1-3.
 */
#include "xap/XapMessage.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <filesystem>
#include <type_traits>

#include "tests/TempFolder.h"
#include "tests/xap/CraftedNames.h"
#include "xap/NameHash.h"
#include "xap/XapGlobal.h"

namespace vok {
namespace {

using testing::ReadFile;
using testing::TempFolder;

// A message parsed with the program's shared values, so that parse failures
// reach an error log the test can read.
class ParsedMessage : public ::testing::Test {
 protected:
  // Points the shared values at a fresh temporary folder and creates its Data subfolder before any
  // test parses.
  ParsedMessage() {
    global.BasePath = folder.String();
    std::filesystem::create_directories(folder.Path() / "Data");
  }
  std::string Log() const { return ReadFile(global.ErrorLogPath()); }

  TempFolder folder;
  XapGlobal global;
};

struct Lookup {
  const char* block;
  const char* item;
  const char* value;
};

struct ParseCase {
  const char* legend;
  std::string text;
  const char* xapClass;
  const char* source;
  const char* target;
  const char* uid;
  std::vector<std::string> sections;
  std::vector<Lookup> lookups;
  // An empty logLine is expected only when the parse reported no repeat.
  const char* logLine;  // the error-log line, or empty when nothing is logged
};

// A header with uid FF00, class c.x and source s.y but no target line, so cases built on it expect
// msgTarget to be "Unknown".
const std::string kHeader = "xap-header\n{\nv=12\nhop=1\nuid=FF00\nclass=c.x\nsource=s.y\n}\n";

TEST_F(ParsedMessage, ReadsHeaderBlocksAndItems) {
  // clang-format off
  const ParseCase cases[] = {
      {"typical request",
       "xap-header\n{\nv=12\nhop=1\nuid=FF123400\nclass=xAP-X10.request\nsource=acme.ctl.pc\n"
       "target=vok.CM17A.*\n}\nxAP-X10.request\n{\ndevice=A1,A2\ncommand=on\n}\n",
       "xAP-X10.request", "acme.ctl.pc", "vok.CM17A.*", "FF123400", {"xap-x10.request"},
       {{"XAP-x10.REQUEST", "DEVICE", "A1,A2"}, {"xap-x10.request", "command", "on"},
        {"xap-x10.request", "count", "Unknown"}, {"other", "device", "Unknown"},
        {"xap-header", "class", "Unknown"}},
       ""},
      {"capital first line", "XAP-HEADER\n{\nclass=a.b\n}\n", "a.b", "Unknown", "Unknown",
       "Unknown", {}, {}, ""},
      {"spaces around the first line", "  xap-header \n{\nclass=a.b\n}\n", "a.b", "Unknown",
       "Unknown", "Unknown", {}, {}, ""},
      {"heartbeat sets nothing", "xap-hbeat\n{\nclass=xap-hbeat.alive\n}\n", "Unknown", "Unknown",
       "Unknown", "Unknown", {""}, {}, ""},
      {"empty target line", "xap-header\n{\ntarget=\n}\n", "Unknown", "Unknown", "", "Unknown",
       {}, {}, ""},
      {"header values trimmed, item values not",
       "xap-header\n{\n class =  xAP-X10.request  \nhop=1\nwho=me\n}\nb\n{\ncount= 5\n Level = 50\n}\n",
       "xAP-X10.request", "Unknown", "Unknown", "Unknown", {"b"},
       {{"b", "count", " 5"}, {"b", "level", " 50"}, {"b", " level", "Unknown"}},
       ""},
      {"value keeps later equals signs", kHeader + "b\n{\nx=1=2\n=5\n}\n", "c.x", "s.y",
       "Unknown", "FF00", {"b"}, {{"b", "x", "1=2"}, {"b", "", "5"}}, ""},
      {"no final line feed is still complete", kHeader + "one\n{\na=1\n}\ntwo\n{\nb=2\n}",
       "c.x", "s.y", "Unknown", "FF00", {"one", "two"}, {{"two", "b", "2"}}, ""},
      {"one block and no final line feed", kHeader + "one\n{\na=1\n}", "c.x", "s.y", "Unknown",
       "FF00", {"one"}, {{"one", "a", "1"}}, ""},
      {"header only", kHeader, "c.x", "s.y", "Unknown", "FF00", {}, {}, ""},
      {"repeated block name stops at the second",
       kHeader + "Blk\n{\na=1\n}\nBLK\n{\na=2\n}\nlate\n{\nz=9\n}\n", "c.x", "s.y", "Unknown",
       "FF00", {"blk"}, {{"blk", "a", "1"}, {"late", "z", "Unknown"}},
       "From XAP  80 Repeated block name\r\n"},
      {"repeated item name stops at the second", kHeader + "b\n{\nA=1\na=2\nc=3\n}\n", "c.x",
       "s.y", "Unknown", "FF00", {"b"}, {{"b", "a", "1"}, {"b", "c", "Unknown"}},
       "From XAP  140 Repeated item name in one block\r\n"},
      {"CR LF lines give no blocks", "xap-header\r\n{\r\nclass=a.b\r\n}\r\nb\r\n{\r\nx=1\r\n}\r\n",
       "a.b\r", "Unknown", "Unknown", "Unknown", {""}, {{"b", "x", "Unknown"}}, ""},
      {"empty text", "", "Unknown", "Unknown", "Unknown", "Unknown", {""}, {}, ""},
  };
  // clang-format on
  for (const ParseCase& test : cases) {
    SCOPED_TRACE(test.legend);
    // The log file is removed before each case so that Log() holds only the line this case writes.
    std::filesystem::remove(global.ErrorLogPath());
    XapMessage message(&global);
    message.FromXap(test.text);
    EXPECT_EQ(message.msgClass(), test.xapClass);
    EXPECT_EQ(message.msgSource(), test.source);
    EXPECT_EQ(message.msgTarget(), test.target);
    EXPECT_EQ(message.MsgUID(), test.uid);
    // The table expects {""} whenever no xap-header first line was recognised (heartbeat, CR LF
    // lines, empty text) and {} for a header with no blocks. Section names come back lower-cased.
    EXPECT_EQ(message.msgSection(), test.sections);
    for (const Lookup& lookup : test.lookups) {
      // Block and item names are looked up regardless of case. A missing block, a missing item or
      // the header block itself gives "Unknown".
      EXPECT_EQ(message.GetItem(lookup.block, lookup.item), lookup.value)
          << lookup.block << "/" << lookup.item;
    }
    EXPECT_EQ(Log(), test.logLine);
  }
}

// msgCollection takes a zero-based block index and returns null outside 0..Count-1. Here only 0
// and 1 exist, so 3 and -1 both give null.
TEST_F(ParsedMessage, CollectionsNumberBlocksInOrder) {
  XapMessage message(&global);
  message.FromXap(kHeader + "first\n{\nLevel = 50\n}\nsecond\n{\n}\n");
  const ItemCollection* first = message.msgCollection(0);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->Count(), 1u);
  EXPECT_EQ(first->Entries()[0].key, "Level");
  // Each entry keeps its key trimmed with its case intact, and its whole raw line untrimmed.
  EXPECT_EQ(first->Entries()[0].line, "Level = 50");
  ASSERT_NE(message.msgCollection(1), nullptr);
  EXPECT_EQ(message.msgCollection(1)->Count(), 0u);
  EXPECT_EQ(message.msgCollection(3), nullptr);
  EXPECT_EQ(message.msgCollection(-1), nullptr);
  EXPECT_EQ(Log(), "");
}

// A message of many blocks, each of many items; `repeat` names the place of
// one repeated name: "item" repeats the first item name of the last block,
// "block" repeats the first block name, "" repeats nothing.
std::string ManyNames(int blocks, int items, std::string_view repeat) {
  std::string text = kHeader;
  for (int b = 0; b < blocks; ++b) {
    text += "block" + std::to_string(b) + "\n{\n";
    for (int i = 0; i < items; ++i) text += "item" + std::to_string(i) + "=x\n";
    if (repeat == "item" && b == blocks - 1) text += "ITEM0=again\n";
    text += "}\n";
  }
  if (repeat == "block") text += "BLOCK0\n{\n}\n";
  return text;
}

TEST_F(ParsedMessage, FindsRepeatsAmongThousandsOfNames) {
  struct Case {
    std::string_view repeat;
    const char* logLine;
  } cases[] = {
      {"", ""},
      {"item", "From XAP  140 Repeated item name in one block\r\n"},
      {"block", "From XAP  80 Repeated block name\r\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.repeat);
    std::filesystem::remove(global.ErrorLogPath());
    XapMessage message(&global);
    // The same item names in every block are no repeats.
    message.FromXap(ManyNames(30, 300, test.repeat));
    EXPECT_EQ(Log(), test.logLine);
    // Both repeats come after the thirtieth block's last item, so all 30 blocks are still counted
    // even when the parse stops there.
    EXPECT_EQ(message.msgSection().size(), 30u);
    // Upper-case BLOCK29 still finds block29, because block lookup ignores case.
    EXPECT_EQ(message.GetItem("BLOCK29", "item299"), "x");
    EXPECT_EQ(message.GetItem("block29", "item0"), "x") << "the first of a repeat stays";
  }
}

// The parse must stay linear in the number of names: a peer can send 9,000
// items in one datagram, many times a second. Ten times the items may cost
// about ten times the time, never a hundred.
TEST(XapMessageParse, TimeGrowsLinearlyWithTheItems) {
  // Keeps the fastest of five runs so that scheduler noise in any one run does not distort the
  // ratio.
  auto fastest = [](const std::string& text) {
    auto best = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 5; ++run) {
      auto start = std::chrono::steady_clock::now();
      // Built without shared values, so parse errors here have no log to reach.
      XapMessage message;
      message.FromXap(text);
      best = std::min(best, std::chrono::steady_clock::now() - start);
    }
    return best;
  };
  std::string small = ManyNames(1, 900, "");
  std::string large = ManyNames(1, 9000, "");
  double ratio = double(fastest(large).count()) / double(fastest(small).count());
  // 900 to 9,000 items is ten times the work. The bound of 35 leaves room for noise, while
  // quadratic growth would give about 100.
  EXPECT_LT(ratio, 35.0) << "10x the items took " << ratio << "x the time";
}

TEST(XapMessageParse, IsMoveOnlyAndKeepsItsItemsWhenMoved) {
  // Copying is ruled out at compile time; only moves are allowed.
  static_assert(!std::is_copy_constructible_v<XapMessage>);
  static_assert(!std::is_copy_assignable_v<XapMessage>);
  std::string text = kHeader + "b\n{\nshort=1\n}\n";
  XapMessage original;
  // The message takes ownership of the text. The raw entry lines checked below are read from it
  // after the move.
  original.FromXap(std::move(text));
  XapMessage moved(std::move(original));
  EXPECT_EQ(moved.GetItem("b", "short"), "1");
  EXPECT_EQ(moved.msgCollection(0)->Entries()[0].line, "short=1");
}

TEST(XapMessageParse, AMovedFromMessageIsEmpty) {
  XapMessage original;
  original.FromXap(kHeader + "b\n{\nshort=1\n}\n");
  XapMessage moved;
  {
    XapMessage owner(std::move(original));
    moved = std::move(owner);
    // The owner goes here with the text it was given.
  }
  EXPECT_EQ(moved.GetItem("b", "short"), "1");
  // After being moved from, the message answers like a never-parsed one: "Unknown" fields, no
  // collections and a section list of {""}.
  for (const XapMessage* empty : {&original}) {
    EXPECT_EQ(empty->msgClass(), kUnknown);
    EXPECT_EQ(empty->msgSource(), kUnknown);
    EXPECT_EQ(empty->GetItem("b", "short"), kUnknown);
    EXPECT_EQ(empty->msgCollection(0), nullptr);
    EXPECT_EQ(empty->msgSection(), std::vector<std::string>{""});
  }
}

// A text of up to 15 characters is kept inside the string object, so a move
// puts it somewhere else and the views must follow it there.
TEST(XapMessageParse, AShortTextThatMovesIsFollowed) {
  XapMessage original;
  // These 15 characters fit inside the string object itself. The block name b follows a header
  // with no opening brace.
  original.FromXap(std::string("xap-header\n\n}\nb"));
  XapMessage moved(std::move(original));
  // The source takes another short text into the same place.
  original.FromXap(std::string("xap-header\n\n}\nc"));
  EXPECT_EQ(moved.BlockName(0), "b");
  EXPECT_EQ(original.BlockName(0), "c");
}

// The name table's hash reads eight bytes at a time and folds their case in
// one step; a plain byte-at-a-time SipHash-1-3 of the lower-cased name and
// the place must give the same value, at every length and for every byte.
TEST(NameHash, MatchesAPlainSipHashOfTheLowerCasedName) {
  // The reference hashes the lower-cased name followed by the four bytes of place, low byte first.
  // It then runs SipHash-1-3 the slow way.
  auto plain = [](const NameHashKey& key, std::string_view name, uint32_t place) {
    uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL, v1 = key.k1 ^ 0x646f72616e646f6dULL;
    uint64_t v2 = key.k0 ^ 0x6c7967656e657261ULL, v3 = key.k1 ^ 0x7465646279746573ULL;
    auto round = [&] {
      v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
      v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
      v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
      v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
    };
    std::string bytes;
    // Only ASCII A to Z are folded; bytes of 0x80 and above pass through unchanged.
    for (char c : name) bytes += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    for (int shift = 0; shift < 32; shift += 8) bytes += char(place >> shift);
    uint64_t word = 0;
    // The loop runs to size inclusive so that a last full word is compressed. With 8 bytes, the
    // compression happens at i = 8, leaving the final word holding only the length.
    for (size_t i = 0; i <= bytes.size(); ++i) {
      if (i % 8 == 0 && i > 0) {
        v3 ^= word, round(), v0 ^= word;
        word = 0;
      }
      if (i < bytes.size()) word |= uint64_t(uint8_t(bytes[i])) << (8 * (i % 8));
    }
    // The length goes into the top byte modulo 256. A 6-byte input such as "ab" plus place puts 6
    // << 56 there.
    word |= uint64_t(bytes.size() & 0xff) << 56;
    v3 ^= word, round(), v0 ^= word;
    v2 ^= 0xff, round(), round(), round();
    return v0 ^ v1 ^ v2 ^ v3;
  };
  const NameHashKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  // The NUL is appended separately because a NUL inside the literal would end the const char*
  // string there.
  const std::string alphabet = std::string("@AZ[`az{09 =.\x7f\x80\xc1\xdaZa") + '\0';
  // Name lengths 0 to 24 plus four place bytes give totals of 4 to 28 bytes, which covers every
  // remainder modulo 8.
  for (size_t length = 0; length <= 24; ++length) {
    std::string name;
    // Stepping by 7 and offsetting by the length puts different bytes at each position for each
    // length.
    for (size_t i = 0; i < length; ++i) name += alphabet[(i * 7 + length) % alphabet.size()];
    SCOPED_TRACE(length);
    EXPECT_EQ(HashName(key, name, 0x01020304), plain(key, name, 0x01020304));
  }
  // Case must not change the hash, but a different place or a different key must.
  EXPECT_EQ(HashName(key, "ItemName", 3), HashName(key, "itemname", 3));
  EXPECT_NE(HashName(key, "itemname", 3), HashName(key, "itemname", 4));
  EXPECT_NE(HashName(key, "itemname", 3), HashName(NameHashKey{1, 2}, "itemname", 3));
}

TEST(XapMessageParse, CraftedNamesCostAboutTwoProbesEach) {
  constexpr size_t kNames = 1024;
  std::string text = kHeader + "b\n{\n";
  for (const std::string& name : testing::NamesSharingUnkeyedSlots(kNames, 2 * kNames - 1)) {
    text += name + "=x\n";
  }
  text += "}\n";
  XapMessage message;
  message.FromXap(text);
  ASSERT_EQ(message.msgCollection(0)->Count(), kNames);
  // Those names cost the unkeyed table about kNames * kNames / 2 probes.
  EXPECT_LT(message.NameProbes(), 4 * kNames);
}

TEST(XapMessageCompose, WritesHeaderAndBlocksInCallOrder) {
  XapGlobal global;
  global.HeaderPrefix = "xap-header\n{\nv=12\nhop=1\nuid=";
  XapMessage message(&global);
  message.setMsgUID("FF004700");
  message.setMsgClass("xAP-x10.Event");
  message.setMsgSource("vok.CM17A.PC1");
  // An empty target leaves out the target line altogether, whereas an unset one prints
  // target=Unknown.
  message.setMsgTarget("");
  message.AddHeader();
  message.AddSection("Event");
  // The first argument makes no difference: "ignored" here and "Event" below both write plain item
  // lines.
  message.AddItem("ignored", "Event", "on");
  message.AddSection("Second");
  message.AddItem("Event", "Device", "A1");
  EXPECT_EQ(message.ToXap(),
            "xap-header\n{\nv=12\nhop=1\nuid=FF004700\nclass=xAP-x10.Event\nsource=vok.CM17A.PC1\n"
            "}\nEvent\n{\nEvent=on\n}\nSecond\n{\nDevice=A1\n}\n");
  // Calling ToXap twice must give the same text, so ToXap does not consume or change the builder.
  EXPECT_EQ(message.ToXap(), message.ToXap()) << "ToXap keeps the builder's text";
}

TEST(XapMessageCompose, UnsetFieldsAndMissingPrefix) {
  XapMessage message;  // no shared values: no header prefix
  message.AddHeader();
  // With no shared values the header prefix is empty, so the line starts with the unset uid.
  EXPECT_EQ(message.ToXap(), "Unknown\nclass=Unknown\nsource=Unknown\ntarget=Unknown\n}\n}\n");
  message.Init();
  // After Init, ToXap on an empty builder still yields "}\n", so that closing brace is added by
  // ToXap itself.
  EXPECT_EQ(message.ToXap(), "}\n");
}

TEST(XapMessageCompose, RoundTripsThroughTheParser) {
  XapGlobal global;
  global.HeaderPrefix = "xap-header\n{\nv=12\nhop=1\nuid=";
  XapMessage composed(&global);
  composed.setMsgUID("FF004700");
  composed.setMsgClass("RID.Echo");
  composed.setMsgSource("vok.CM17A.PC1");
  composed.setMsgTarget("other.tool.node");
  composed.AddHeader();
  composed.AddSection("Echo.Response");
  composed.AddItem("", "Response", "hello");

  XapMessage parsed;
  parsed.FromXap(composed.ToXap());
  // The class set as RID.Echo matches rid.echo, because CompareClass ignores case.
  EXPECT_TRUE(parsed.CompareClass("rid.echo"));
  EXPECT_EQ(parsed.msgTarget(), "other.tool.node");
  EXPECT_EQ(parsed.GetItem("echo.response", "response"), "hello");
  EXPECT_EQ(parsed.msgSection(), std::vector<std::string>{"echo.response"});
}

struct AddressCase {
  const char* a;
  const char* b;
  bool match;
};

TEST(CompareAddress, FollowsTheWildcardRules) {
  // The table expects the following. Case is ignored. "*" stands for exactly one segment, even an
  // empty one as in a..b. ">" matches any remaining segments, but only where segments remain. Text
  // after ":" is not compared. An empty address on either side never matches, and a longer address
  // does not match a shorter one.
  const AddressCase cases[] = {
      {"vok.CM17A.PC1", "vok.cm17a.pc1", true},
      {"vok.CM17A.PC1", "vok.CM17A.PC1:Hall.Lamp", true},
      {"vok.CM17A.PC1", "vok.CM17A.*", true},
      {"vok.CM17A.PC1", "vok.*", false},
      {"vok.CM17A.PC1", "vok.>", true},
      {"vok.CM17A.PC1", ">", true},
      {"vok.>", "vok", false},
      {"*", "Unknown", true},
      {"Unknown", "Unknown", true},
      {"", "anything", false},
      {"anything", "", false},
      {"a.b:c", "a.b:d", true},
      {"*.CM17A.*", "vok.cm17a.PC1", true},
      {"vok.CM17A.OTHERPC", "vok.CM17A.PC1", false},
      {"a..b", "a.*.b", true},
      {"a..b", "a.b", false},
      {":x", ":y", true},
      {"vok.CM17A.PC1", "vok.CM17A.PC1.extra", false},
  };
  for (const AddressCase& test : cases) {
    SCOPED_TRACE(std::string(test.a) + " ~ " + test.b);
    EXPECT_EQ(XapMessage::CompareAddress(test.a, test.b), test.match);
  }
}

// Unlike CompareAddress, a "*" in the class is compared as a literal character rather than a
// wildcard.
TEST(CompareClass, IgnoresCaseButNotWildcards) {
  XapMessage message;
  message.setMsgClass("xap-x10.REQUEST");
  EXPECT_TRUE(message.CompareClass("xAP-X10.request"));
  EXPECT_FALSE(message.CompareClass("xAP-X10.*"));
  EXPECT_FALSE(message.CompareClass("xAP-X10.request2"));
}

}  // namespace
}  // namespace vok
