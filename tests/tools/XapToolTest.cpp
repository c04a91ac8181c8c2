// The companion tools: heartbeat reading, the hub's registry, send's
// command line, and the hub relaying between real processes on loopback.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "support/TextEscape.h"
#include "tests/TempFolder.h"
#include "tests/tools/FreshListener.h"
#include "tests/xap/TransportRig.h"
#include "tools/xap/DeviceList.h"
#include "tools/xap/HubRegistry.h"
#include "tools/xap/HubState.h"
#include "tools/xap/NodeIdentity.h"
#include "tools/xap/SendCommand.h"
#include "tools/xap/X10Tracker.h"
#include "xap/Heartbeat.h"
#include "xap/HeartbeatInfo.h"
#include "xap/XapMessage.h"

namespace vok {
namespace {

using namespace std::chrono_literals;
using testing::PumpUntil;

// Builds a heartbeat datagram with the given class, source, interval and port. The version, hop
// and uid fields stay fixed, so the registry tests vary only what the registry reads.
std::string Heartbeat(const std::string& xapClass, const std::string& source, int interval,
                      int port) {
  return "xap-hbeat\n{\nv=12\nhop=1\nuid=FF00\nclass=" + xapClass + "\nsource=" + source +
         "\ninterval=" + std::to_string(interval) + "\nport=" + std::to_string(port) + "\n}\n";
}

TEST(ParseHeartbeat, ReadsTheNodesAnnouncement) {
  // The heartbeat is built with BuildHeartbeatHead and BuildHeartbeatTail, with the interval
  // digits placed between them, so the parser is tested against those builders' own output. The
  // expected 600 is what this joined text spells.
  std::string connector =
      BuildHeartbeatHead("FF004700", "vok.CM17A.PC1") + "60" + BuildHeartbeatTail(32768);
  std::optional<HeartbeatInfo> info = ParseHeartbeat(connector);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->xapClass, "xap-hbeat.alive");
  EXPECT_EQ(info->source, "vok.CM17A.PC1");
  EXPECT_EQ(info->intervalSeconds, 600);
  EXPECT_EQ(info->port, 32768);
  // Another kind of message, even one with a class, gives no result, and so does the empty string.
  EXPECT_FALSE(ParseHeartbeat("xap-header\n{\nclass=a.b\n}\n"));
  EXPECT_FALSE(ParseHeartbeat(""));
  // An upper-case header name and CRLF line ends still parse. A port that is not a number reads as
  // 0 instead of refusing the whole heartbeat; the registry later turns away port 0.
  std::optional<HeartbeatInfo> crlf = ParseHeartbeat("XAP-HBEAT\r\n{\r\nport=x\r\n}\r\n");
  ASSERT_TRUE(crlf);
  EXPECT_EQ(crlf->port, 0);
}

TEST(HubRegistry, RegistersRefreshesAndDropsClients) {
  HubRegistry hub;
  // Times count from an hour past the clock's epoch, and each later moment is t0 plus whole
  // seconds, so the expiry checks read as plain sums.
  auto t0 = HubRegistry::Clock::time_point{} + 1h;
  // Take gets the datagram text, whether it came from this computer, the sender's address and the
  // time, and returns the registry's changes. A first heartbeat from a local sender gives one
  // change, its registration.
  EXPECT_EQ(
      hub.Take(Heartbeat("xap-hbeat.alive", "a.b.c", 60, 40001), true, "127.0.0.1:5000", t0).size(),
      1u);
  EXPECT_TRUE(
      hub.Take(Heartbeat("xap-hbeat.alive", "far.away", 60, 40002), false, "127.0.0.1:5000", t0)
          .empty())
      << "only nodes on this computer register";
  // A non-heartbeat message, a heartbeat with port 0 and raw bytes each change nothing. The
  // garbage string is built with an explicit length of 10, so its leading NUL stays part of the
  // text.
  EXPECT_TRUE(hub.Take("xap-header\n{\nclass=x.y\n}\n", true, "127.0.0.1:5000", t0).empty());
  EXPECT_TRUE(
      hub.Take(Heartbeat("xap-hbeat.alive", "no.port", 60, 0), true, "127.0.0.1:5000", t0).empty());
  EXPECT_TRUE(hub.Take(std::string("\0\xff garbage", 10), true, "127.0.0.1:5000", t0).empty());
  EXPECT_EQ(
      hub.Take(Heartbeat("xap-hbeat.alive", "d.e.f", 10, 40003), true, "127.0.0.1:5000", t0).size(),
      1u);
  // Only a.b.c and d.e.f are registered; the remote, header-only, port 0 and garbage datagrams
  // were all turned away.
  ASSERT_EQ(hub.Clients().size(), 2u);

  // A heartbeat keeps a client; two intervals of silence drop it.
  EXPECT_TRUE(
      hub.Take(Heartbeat("xap-hbeat.alive", "a.b.c", 60, 40001), true, "127.0.0.1:5000", t0 + 100s)
          .empty());
  // At t0+121s d.e.f, heard at t0 with a 10 s interval, has been silent 121 s, past its 20 s
  // limit. a.b.c, refreshed at t0+100s with a 60 s interval, has been silent 21 s of its 120 s and
  // stays.
  std::vector<HubRegistry::Change> expired = hub.Expire(t0 + 121s);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].client.source, "d.e.f");
  EXPECT_EQ(DescribeChange(expired[0]),
            "client d.e.f on port 40003 (interval 10 s) expired (no heartbeat)");
  // At t0+219s a.b.c has been silent 119 s of 120 and stays; at t0+221s it has been silent 121 s
  // and expires.
  EXPECT_TRUE(hub.Expire(t0 + 219s).empty());
  EXPECT_EQ(hub.Expire(t0 + 221s).size(), 1u);

  // Once a.b.c is registered again, a stopped heartbeat from the same sender removes it at once
  // with a "left" change instead of waiting for expiry.
  hub.Take(Heartbeat("xap-hbeat.alive", "a.b.c", 60, 40001), true, "127.0.0.1:5000", t0);
  std::vector<HubRegistry::Change> left =
      hub.Take(Heartbeat("xap-hbeat.stopped", "a.b.c", 60, 40001), true, "127.0.0.1:5000", t0);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(DescribeChange(left[0]), "client a.b.c on port 40001 (interval 60 s) left");
  EXPECT_TRUE(hub.Clients().empty());
}

// Another process cannot push a node off its hub; a node restarted from a
// new port is relayed to at once and takes its registration over in time.
TEST(HubRegistry, OnlyTheRegisteringSenderRemovesOrChangesAClient) {
  HubRegistry hub;
  auto t0 = HubRegistry::Clock::time_point{} + 1h;
  const std::string node = "127.0.0.1:5000";
  const std::string forger = "127.0.0.1:6666";
  // The node registers from port 5000 with a 600 s interval; the next two heartbeats come from
  // another port on the same host.
  hub.Take(Heartbeat("xap-hbeat.alive", "vok.CM17A.PC1", 600, 32768), true, node, t0);
  // A stopped heartbeat from a different sender is ignored, so the client stays listed.
  EXPECT_TRUE(
      hub.Take(Heartbeat("xap-hbeat.stopped", "vok.CM17A.PC1", 600, 32768), true, forger, t0 + 1s)
          .empty());
  // A different sender cannot shorten the interval to 1 s either, which would make the
  // registration expire within seconds.
  EXPECT_TRUE(
      hub.Take(Heartbeat("xap-hbeat.alive", "vok.CM17A.PC1", 1, 32768), true, forger, t0 + 2s)
          .empty());
  ASSERT_EQ(hub.Clients().size(), 1u);
  EXPECT_EQ(hub.Clients()[0].intervalSeconds, 600) << "the expiry is not shortened";
  EXPECT_EQ(hub.Clients()[0].sender, node);
  // With the 600 s interval kept, 60 s of silence is far from the 1200 s limit.
  EXPECT_TRUE(hub.Expire(t0 + 60s).empty());

  // Restarted from a new port: kept alive at once, and once the old
  // sender's registration would have expired, the new one owns it.
  const std::string restarted = "127.0.0.1:5001";
  // At t0+1000s the registration heard at t0 with a 600 s interval still has 200 s left. The new
  // port's heartbeat keeps it alive but does not take it over, so the sender stays port 5000.
  hub.Take(Heartbeat("xap-hbeat.alive", "vok.CM17A.PC1", 60, 32768), true, restarted, t0 + 1000s);
  EXPECT_EQ(hub.Clients()[0].sender, node);
  // The heartbeat from the new port at t0+1000s counts as hearing the client, so it has not
  // expired at t0+1300s even though the old sender's last heartbeat is 1300 s old.
  EXPECT_TRUE(hub.Expire(t0 + 1300s).empty()) << "its heartbeats keep it";
  // The old sender's registration has now passed its limit (heard at t0, 600 s interval, 1200 s
  // limit). A heartbeat from the new port therefore takes it over, and its 60 s interval with it.
  hub.Take(Heartbeat("xap-hbeat.alive", "vok.CM17A.PC1", 60, 32768), true, restarted, t0 + 1300s);
  EXPECT_EQ(hub.Clients()[0].sender, restarted);
  EXPECT_EQ(hub.Clients()[0].intervalSeconds, 60);
  // After the takeover the old port is the outsider: its stopped heartbeat is ignored, and only
  // the new owner's removes the client.
  EXPECT_TRUE(
      hub.Take(Heartbeat("xap-hbeat.stopped", "vok.CM17A.PC1", 60, 32768), true, node, t0 + 1301s)
          .empty());
  EXPECT_EQ(hub.Take(Heartbeat("xap-hbeat.stopped", "vok.CM17A.PC1", 60, 32768), true, restarted,
                     t0 + 1302s)
                .size(),
            1u);
  EXPECT_TRUE(hub.Clients().empty());
}

TEST(HubRegistry, CannotBeTurnedAgainstItself) {
  // The registry is given the hub's own port, 3639, and a client may not claim that port.
  HubRegistry hub(3639);
  auto t0 = HubRegistry::Clock::time_point{} + 1h;
  // Every port in the list is refused: the hub's own, 80 and 1023 at the low end, 70000 past the
  // 16-bit range, and a negative one.
  for (int port : {3639, 80, 1023, 70000, -5}) {
    EXPECT_TRUE(
        hub.Take(Heartbeat("xap-hbeat.alive", "a.b.c", 60, port), true, "127.0.0.1:5", t0).empty())
        << port;
  }
  // One sender holds four registrations; a fifth replaces its silent longest.
  std::vector<HubRegistry::Change> changes;
  // Five sources come from one sender address, one second apart. The fifth registration replaces
  // fake.0, the one heard earliest, leaving fake.1 to fake.4 and reporting the replacement as the
  // last change.
  for (int i = 0; i < 5; ++i) {
    changes = hub.Take(Heartbeat("xap-hbeat.alive", "fake." + std::to_string(i), 60, 40000 + i),
                       true, "127.0.0.1:6000", t0 + std::chrono::seconds(i));
  }
  ASSERT_EQ(hub.Clients().size(), 4u);
  EXPECT_EQ(hub.Clients().front().source, "fake.1");
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(DescribeChange(changes[0]),
            "client fake.0 on port 40000 (interval 60 s) replaced (at most 4 clients from one "
            "sender)");
  // The table holds 256; a newcomer replaces the one silent longest.
  for (int i = 0; i < 300; ++i) {
    // Each of the 300 newcomers has its own sender port, so the four-per-sender cap never applies.
    // The 4 + 300 registrations overflow kMaxClients, and the last newcomer, n299, is still in.
    changes = hub.Take(Heartbeat("xap-hbeat.alive", "n" + std::to_string(i), 60, 41000 + i), true,
                       "127.0.0.1:" + std::to_string(7000 + i), t0 + std::chrono::seconds(10 + i));
  }
  ASSERT_FALSE(changes.empty());
  EXPECT_NE(DescribeChange(changes[0]).find(") replaced (table full)"), std::string::npos);
  EXPECT_EQ(hub.Clients().size(), HubRegistry::kMaxClients);
  EXPECT_EQ(hub.Clients().back().source, "n299");
  // A huge interval counts as a day and expires without overflow.
  hub.Take(Heartbeat("xap-hbeat.alive", "huge", 2000000000, 50000), true, "127.0.0.1:9", t0);
  EXPECT_EQ(hub.Clients().back().intervalSeconds, 86400);
  // At t0+1000s every other client, last heard by t0+309s with a 60 s interval, is past its 120 s
  // limit, so only huge remains. It expires at t0+172801s, one second past two 86400 s intervals.
  hub.Expire(t0 + 1000s);
  ASSERT_EQ(hub.Clients().size(), 1u);
  EXPECT_EQ(hub.Clients()[0].source, "huge");
  EXPECT_EQ(hub.Expire(t0 + 172801s).size(), 1u);
}

// A link at the state file's name (put there by anyone who can write the
// folder) must not let the hub read another file, nor write one.
TEST(HubState, IsNeitherReadNorWrittenThroughALink) {
  testing::TempFolder folder;
  std::filesystem::path victim = folder.Path() / "victim";
  std::ofstream(victim) << "precious\n";
  std::filesystem::path state = folder.Path() / "xap-hub" / "clients";
  std::filesystem::create_directories(state.parent_path());
  // The state file's name is made a symbolic link to a file outside the hub's folder before the
  // hub reads or writes it.
  std::filesystem::create_symlink(victim, state);
  // Reading through the link gives nothing, so the victim's text never reaches the registry.
  EXPECT_EQ(ReadHubState(state.string()), "");
  // WriteHubState returns an empty string here, and the write lands on the state path itself. The
  // victim keeps its text, and the link is replaced by a plain file holding the new line.
  EXPECT_EQ(WriteHubState(state.string(), "client line\n"), "");
  EXPECT_EQ(testing::ReadFile(victim), "precious\n");
  EXPECT_FALSE(std::filesystem::is_symlink(state)) << "the link itself was replaced";
  EXPECT_EQ(ReadHubState(state.string()), "client line\n");
}

TEST(HubRegistry, KeepsItsClientsAcrossARestart) {
  HubRegistry before;
  auto t0 = HubRegistry::Clock::time_point{} + 1h;
  // A wall-clock time is saved with the steady times, because a steady clock's readings mean
  // nothing in another process; the wall-time gap carries the silence across the restart.
  auto wall = std::chrono::system_clock::time_point{} + 100000h;
  before.Take(Heartbeat("xap-hbeat.alive", "vok.CM17A.PC1", 600, 32768), true, "127.0.0.1:3", t0);
  // old.one was last heard 15 s before the save, with a 10 s interval.
  before.Take(Heartbeat("xap-hbeat.alive", "old.one", 10, 40000), true, "127.0.0.1:4", t0 - 15s);
  std::string saved = before.Save(t0, wall);

  // Restarted 10 s later in another process: another steady clock.
  HubRegistry after;
  auto t1 = HubRegistry::Clock::time_point{} + 5h;
  // Load gets the new steady time and a wall time 10 s later. The appended lines that are not
  // registrations are skipped without disturbing the rest.
  after.Load(saved + "garbage line\n\tx\n", t1, wall + 10s);
  // old.one was 15 s silent at the save, plus 10 s of restart, making 25 s, past twice its 10 s
  // interval. The 600 s client, 10 s silent, stays.
  ASSERT_EQ(after.Clients().size(), 1u) << "the client silent for 25 s of 10 s beats expired";
  EXPECT_EQ(after.Clients()[0].source, "vok.CM17A.PC1");
  EXPECT_EQ(after.Clients()[0].port, 32768);
  EXPECT_EQ(after.Clients()[0].intervalSeconds, 600);
  // Its last-heard time is rebuilt on the new steady clock as t1 less the 10 s that passed in wall
  // time.
  EXPECT_EQ(after.Clients()[0].lastHeard, t1 - 10s);
}

TEST(XapSendCommandLine, ComposesTheMessage) {
  // ParseSendRequest takes the arguments and a default source. The positional arguments are the
  // block name followed by NAME=VALUE items.
  SendRequest request = ParseSendRequest({"--class", "xAP-X10.request", "--target", "vok.CM17A.*",
                                          "xAP-X10.request", "device=A1,A2", "command=on"},
                                         "vok.xap-send.pc1");
  ASSERT_EQ(request.error, "");
  EXPECT_EQ(request.host, "127.0.0.1");
  EXPECT_EQ(request.port, 3639);
  // The text is the header with the given class, source and target, then the named block with its
  // items in the order given, each line ending in a newline.
  EXPECT_EQ(ComposeSendRequest(request),
            "xap-header\n{\nv=12\nhop=1\nuid=FF00DE00\nclass=xAP-X10.request\n"
            "source=vok.xap-send.pc1\ntarget=vok.CM17A.*\n}\nxAP-X10.request\n{\n"
            "device=A1,A2\ncommand=on\n}\n");
  // --to HOST:PORT sets both host and port, and a block with no items is accepted.
  SendRequest elsewhere =
      ParseSendRequest({"--class", "a.b", "--to", "127.0.0.2:4000", "blk"}, "s");
  EXPECT_EQ(elsewhere.host, "127.0.0.2");
  EXPECT_EQ(elsewhere.port, 4000);
}

TEST(XapSendCommandLine, ExplainsWhatIsWrong) {
  // Each pair is an argument list and the exact error ParseSendRequest must give. The cases cover
  // missing, unknown or valueless options, a missing block name, items lacking a name or '=', a
  // --to without a port in range, and a CR, LF or NUL anywhere. The bad item name is shown with
  // its CR escaped.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"blk"}, "--class is required"},
      {{"--class", "a.b"}, "the block name is missing (for example xAP-X10.request)"},
      {{"--class", "a.b", "blk", "device"}, "item 'device' must be NAME=VALUE"},
      {{"--class", "a.b", "blk", "=x"}, "item '=x' must be NAME=VALUE"},
      {{"--class", "a.b", "--to", "localhost", "blk"},
       "--to takes HOST:PORT, such as 127.0.0.1:3639, not 'localhost'"},
      {{"--class", "a.b", "--to", "h:99999", "blk"},
       "--to takes HOST:PORT, such as 127.0.0.1:3639, not 'h:99999'"},
      {{"--clas", "a.b", "blk"}, "unknown option '--clas'"},
      {{"--class"}, "--class needs a value"},
      // A line break anywhere would put lines of the sender's choosing on the wire.
      {{"--class", "a.b", "blk", "device=A1\ncommand=off\nx"},
       "the value of item 'device' holds a line break or NUL"},
      {{"--class", "a.b", "blk", "dev\rice=A1"}, "item name 'dev\\rice' holds a line break or NUL"},
      {{"--class", "a\rb", "blk"}, "the class holds a line break or NUL"},
      {{"--class", "a.b", "--source", "s\nx", "blk"}, "the source holds a line break or NUL"},
      {{"--class", "a.b", "--target", "t\n", "blk"}, "the target holds a line break or NUL"},
      {{"--class", "a.b", "b\nlk"}, "the block name holds a line break or NUL"},
      {{"--class", "a.b", "blk", std::string("x=a\0b", 5)},
       "the value of item 'x' holds a line break or NUL"},
  };
  for (const auto& [arguments, error] : cases) {
    EXPECT_EQ(ParseSendRequest(arguments, "s").error, error);
  }
}

TEST(NodeIdentity, OneNodePerProcess) {
  // A node's source is vok.xap-, the tool name, the computer name and the process id, as in
  // vok.xap-x10.PC1-4242.
  NodeIdentity x10 = ProcessNodeIdentity("x10", "PC1", 4242);
  EXPECT_EQ(x10.source, "vok.xap-x10.PC1-4242");
  // 4242 is 0x1092, which appears in FF109200. 65536 + 255 is 0x100FF and gives FF00FF00, so only
  // the low 16 bits of the process id reach the uid.
  EXPECT_EQ(x10.uid, "FF109200");
  EXPECT_EQ(ProcessNodeIdentity("listen", "PC1", 65536 + 255).uid, "FF00FF00");
  // Process ids 100 and 101 give different sources, so two tools running at once on one computer
  // are two nodes.
  EXPECT_NE(ProcessNodeIdentity("listen", "PC1", 100).source,
            ProcessNodeIdentity("listen", "PC1", 101).source);
}

TEST(DeviceList, ReadsUnitsRangesAndHouses) {
  // Each case is the text, whether bare house letters are allowed, and the expected devices in
  // order.
  struct DeviceCase {
    const char* text;
    bool houses;
    std::vector<std::string> devices;  // empty: refused
  };
  // Accepted: either letter case, spaces around commas, a repeated device kept twice, and a range
  // within one house expanded in order. Refused: a house alone unless allowed, any extra
  // character, a leading zero, units outside 1 to 16, houses past P, empty items, ranges across
  // houses or backwards, and a space as separator.
  const DeviceCase cases[] = {
      {"A1", false, {"A1"}},
      {"a1 , A1,p16", false, {"A1", "A1", "P16"}},
      {"A1-A4,b7", false, {"A1", "A2", "A3", "A4", "B7"}},
      {"c9-C9", false, {"C9"}},
      {"A,b3", true, {"A", "B3"}},
      {"A", false, {}},
      {"A1e1", false, {}},
      {"A1.6", false, {}},
      {"A1x", false, {}},
      {"A01", false, {}},
      {"B+3", false, {}},
      {"A17", false, {}},
      {"A0", false, {}},
      {"Q1", false, {}},
      {"A1,", false, {}},
      {",A1", false, {}},
      {"", false, {}},
      {"A1-B2", false, {}},
      {"A4-A1", false, {}},
      {"A1 A2", false, {}},
      {"Q", true, {}},
  };
  for (const DeviceCase& test : cases) {
    SCOPED_TRACE(test.text);
    DeviceList list = ParseDeviceList(test.text, test.houses);
    EXPECT_EQ(list.devices, test.devices);
    // A list is refused as a whole: either every item parsed and the error is empty, or there are
    // no devices and the error says why.
    EXPECT_EQ(list.error.empty(), !test.devices.empty()) << list.error;
  }
  // The error quotes the bad item and spells out the forms that are accepted.
  EXPECT_EQ(ParseDeviceList("A1,B+3", false).error,
            "not a device: 'B+3' (a house letter A to P and a unit 1 to 16, like A1, or a range "
            "like A1-A4)");
}

TEST(X10Tracker, SettlesEachDeviceFromTheConnectorsNews) {
  // Builds a parsed message from a source, header class, block name and item lines, so each case
  // states only what differs.
  auto message = [](const std::string& source, const std::string& xapClass,
                    const std::string& block, const std::string& items) {
    auto parsed = std::make_unique<XapMessage>();
    parsed->FromXap("xap-header\n{\nclass=" + xapClass + "\nsource=" + source + "\n}\n" + block +
                    "\n{\n" + items + "}\n");
    return parsed;
  };
  // An event confirms its own device, whichever comes first.
  X10Tracker pair({"A1", "B2"}, "on", "vok.CM17A.*");
  // Hear is true for B2's event even though A1 is listed first. A1, never mentioned, reads "no
  // answer".
  EXPECT_TRUE(pair.Hear(
      *message("vok.CM17A.PC1", "xAP-x10.Event", "xAP-x10.Event", "Event=on\nDevice=B2\n")));
  EXPECT_EQ(pair.Lines(), (std::vector<std::string>{"A1 on: no answer", "B2 on: sent"}));

  // The command is given as "On" and still matches the event word "on"; A1 is listed twice.
  X10Tracker tracker({"A1", "A1", "A10", "B2", "C3"}, "On", "vok.CM17A.*");
  // The device and word match, but the source does not match vok.CM17A.*, so the message is not
  // heard.
  EXPECT_FALSE(tracker.Hear(
      *message("acme.other.node", "xAP-x10.Event", "xAP-x10.Event", "Event=on\nDevice=A1\n")))
      << "news from another source";
  EXPECT_FALSE(tracker.Hear(
      *message("vok.CM17A.PC1", "xAP-x10.Event", "xAP-x10.Event", "Event=off\nDevice=A1\n")))
      << "another command";
  // Throughout these cases Hear is true exactly on the messages that settle at least one listed
  // device.
  EXPECT_TRUE(tracker.Hear(
      *message("vok.CM17A.PC1", "xAP-x10.Event", "xAP-x10.Event", "Event=on\nDevice=A1\n")));
  // A log line naming A10 refuses A10 alone, and the rest of the line after the device becomes the
  // reason.
  EXPECT_TRUE(tracker.Hear(*message("vok.CM17A.PC1", "Homeseer.Event", "Event.Log",
                                    "Data=RFSendOnOff A10 Port 1 is not open\n")));
  EXPECT_FALSE(tracker.AllSettled());
  // This log line settles every device still open as refused, the second A1 included, so all are
  // now settled.
  EXPECT_TRUE(tracker.Hear(*message("vok.CM17A.PC1", "Homeseer.Event", "Event.Log",
                                    "Data=Readmessage 2 more devices refused\n")));
  EXPECT_TRUE(tracker.AllSettled());
  // There is one line per listed device in the order given. The first A1 took the single on event;
  // the duplicate was settled by the refusal.
  EXPECT_EQ(tracker.Lines(),
            (std::vector<std::string>{"A1 on: sent", "A1 on: refused: too many devices refused",
                                      "A10 on: refused: Port 1 is not open",
                                      "B2 on: refused: too many devices refused",
                                      "C3 on: refused: too many devices refused"}));
  // Status is 1 when sends and refusals are mixed as here, and 3 when nothing answered at all.
  EXPECT_EQ(tracker.Status(), 1);
  X10Tracker quiet({"A1"}, "on", "vok.CM17A.*");
  EXPECT_EQ(quiet.Lines(), std::vector<std::string>{"A1 on: no answer"});
  EXPECT_EQ(quiet.Status(), 3);
}

TEST(X10Tracker, FollowsStepsHousesAndNewsOfOtherDevices) {
  auto event = [](const std::string& word, const std::string& device,
                  const std::string& source = "vok.CM17A.PC1") {
    auto parsed = std::make_unique<XapMessage>();
    parsed->FromXap("xap-header\n{\nclass=xAP-x10.Event\nsource=" + source +
                    "\n}\nxAP-x10.Event\n{\nEvent=" + word + "\nDevice=" + device + "\n}\n");
    return parsed;
  };
  // Dim 2 from a connector that dims by steps: the on event, then two.
  X10Tracker steps({"B3"}, "dim", "vok.CM17A.*", 2);
  EXPECT_FALSE(steps.Hear(*event("on", "B3")));
  EXPECT_FALSE(steps.Hear(*event("dim", "B3")));
  EXPECT_FALSE(steps.AllSettled());
  EXPECT_TRUE(steps.Hear(*event("dim", "B3")));
  EXPECT_EQ(steps.Lines(), std::vector<std::string>{"B3 dim: sent"});
  // From one that sends one frame, its one event.
  X10Tracker single({"B3"}, "dim", "vok.CM17A.*", 2);
  EXPECT_TRUE(single.Hear(*event("dim", "B3")));

  // A house command: one line a house, under its first device.
  X10Tracker houses({"A1", "A2", "b"}, "all_lights_off", "vok.CM17A.*");
  EXPECT_TRUE(houses.Hear(*event("all_lights_off", "A1")));
  auto refusal = std::make_unique<XapMessage>();
  refusal->FromXap(std::string(
      "xap-header\n{\nclass=Homeseer.Event\nsource=vok.CM17A.PC1\n}\nEvent.Log\n{\nData="
      "RFSendOnOff b house commands are off (set [X10] HouseCommands=1)\n}\n"));
  // A log refusal naming the house settles house B with the log's reason.
  EXPECT_TRUE(houses.Hear(*refusal));
  EXPECT_EQ(houses.Lines(),
            (std::vector<std::string>{
                "A all_lights_off: sent",
                "B all_lights_off: refused: house commands are off (set [X10] HouseCommands=1)"}));

  // News of another device is news all the same; a refusal reads as a
  // sentence.
  X10Tracker busy({"B1"}, "on", "vok.CM17A.*");
  // IsNews is true for an event from the watched source even about a device not listed, while Hear
  // settles nothing for it.
  EXPECT_TRUE(busy.IsNews(*event("on", "A4")));
  EXPECT_FALSE(busy.Hear(*event("on", "A4")));
  // Nothing from a source outside vok.CM17A.* counts as news.
  EXPECT_FALSE(busy.IsNews(*event("on", "B1", "acme.other.node")));
  // The log text runs the system error and the failing step together. The tracker turns it into
  // one sentence, lower-casing the error and naming the step in parentheses.
  auto exec = std::make_unique<XapMessage>();
  exec->FromXap(std::string(
      "xap-header\n{\nclass=Homeseer.Event\nsource=vok.CM17A.PC1\n}\nEvent.Log\n{\nData="
      "RFSendOnOff B1 Port 1 is not open: No such file or directoryOpenPort \n}\n"));
  EXPECT_TRUE(busy.Hear(*exec));
  EXPECT_EQ(
      busy.Lines(),
      std::vector<std::string>{
          "B1 on: refused: Port 1 is not open: no such file or directory (opening the port)"});
}

TEST(EscapeForTerminal, LeavesNoControlToTheNetwork) {
  // Each case is the input, whether line feeds may stay, and the exact output. Control bytes and
  // DEL become upper-case \xHH, CR, LF and tab get named escapes, and a backslash is doubled.
  // Valid UTF-8 passes, but a C1 control or any invalid sequence is escaped byte by byte.
  const std::tuple<std::string, bool, std::string> cases[] = {
      {"plain text", false, "plain text"},
      {"\x1b[31mred\x07", false, "\\x1B[31mred\\x07"},
      {"a\r\nb\tc\\d", false, "a\\r\\nb\\tc\\\\d"},
      {"line\nnext\n", true, "line\nnext\n"},
      {"\x7f", false, "\\x7F"},
      {"caf\xc3\xa9 \xe2\x82\xac", false, "caf\xc3\xa9 \xe2\x82\xac"},  // valid UTF-8 stays
      {"\xc2\x9b"
       "2J",
       false,
       "\\xC2\\x9B"
       "2J"},  // the C1 control CSI
      {"\x9b"
       "2J",
       false,
       "\\x9B"
       "2J"},  // a lone byte that is not UTF-8
      {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", false,
       "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},  // overlong, surrogate, too high
      {"\xe2\x82", false, "\\xE2\\x82"},                    // cut short
  };
  for (const auto& [text, keepLineFeeds, expected] : cases) {
    EXPECT_EQ(EscapeForTerminal(text, keepLineFeeds), expected) << text;
  }
}

// A tool process this test started, with its outputs.
class Tool {
 public:
  // XAP_TOOL names the tool's program. A failed start makes Start record a fatal failure and
  // return, but the calling test keeps running.
  void Start(const QStringList& arguments) {
    process.start(XAP_TOOL, arguments);
    ASSERT_TRUE(process.waitForStarted(10000));
  }
  // The text read at each pump step is appended. A message split over several reads is still
  // found, and later waits see everything read before.
  bool WaitForError(const std::string& text) {
    return PumpUntil(
        [&] {
          error += process.readAllStandardError().toStdString();
          return error.find(text) != std::string::npos;
        },
        10s);
  }
  bool WaitForOutput(const std::string& text) {
    return PumpUntil(
        [&] {
          output += process.readAllStandardOutput().toStdString();
          return output.find(text) != std::string::npos;
        },
        10s);
  }
  // A tool still running when its Tool goes away is killed and reaped, so no process outlives the
  // test, whether it passed or failed.
  ~Tool() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  QProcess process;
  std::string output;
  std::string error;
};

// Runs a tool to its end, waiting up to 10 s, and returns its exit code; its standard error goes
// into error when that is given.
int RunTool(const QStringList& arguments, std::string* error = nullptr) {
  QProcess process;
  process.start(XAP_TOOL, arguments);
  process.waitForFinished(10000);
  if (error != nullptr) *error = process.readAllStandardError().toStdString();
  return process.exitCode();
}

TEST(XapHub, RelaysToEveryLiveClient) {
  QString port;
  Tool hub;
  // The hub takes its port itself; one another test holds sends it elsewhere.
  testing::OnFreshPortRange(1, [&](int first) {
    port = QString::number(first);
    hub.Start({"hub", "--listen", "127.0.0.1", "--port", port});
    // A try counts only when the hub reports relaying on that exact port.
    if (hub.WaitForError("relaying xAP messages received on 127.0.0.1:" + port.toStdString())) {
      return true;
    }
    // A hub that did not report relaying is allowed to finish, and its error text is cleared so
    // the next try's output is not mixed with this one's.
    hub.process.waitForFinished(5000);
    hub.error.clear();
    return false;
  });
  // If no port worked, the hub's collected error text shows why.
  ASSERT_EQ(hub.process.state(), QProcess::Running) << hub.error;
  QString hubAddress = "127.0.0.1:" + port;

  Tool first, second;
  // Both listeners register with the hub and end after one test.message, printing it in brief
  // form, or after 20 s.
  for (Tool* listener : {&first, &second}) {
    listener->Start({"listen", "--hub", hubAddress, "--class", "test.message", "--count", "1",
                     "--timeout", "20", "--brief"});
  }
  // Waits for two ") came" lines in the hub's accumulated log before sending, so the message
  // cannot reach the hub before both listeners are there to get it.
  ASSERT_TRUE(PumpUntil(
      [&] {
        hub.error += hub.process.readAllStandardError().toStdString();
        size_t came = 0;
        // Each search restarts one byte past the last match, so two lines arriving in one read are
        // both counted.
        for (size_t at = 0; (at = hub.error.find(") came", at)) != std::string::npos; ++at) ++came;
        return came == 2;
      },
      10s))
      << hub.error;

  // Raw bytes, built with an explicit length of 11 so the NULs stay, reach the hub before the real
  // message.
  testing::SendDatagram(std::string("\0\1\2 not xAP", 11), "127.0.0.1", port.toInt());
  ASSERT_EQ(RunTool({"send", "--to", hubAddress, "--class", "test.message", "--source",
                     "acme.test.one", "blk", "a=1", "b=two words"}),
            0);
  // Each listener must end on its own after one message with exit code 0 and print every item
  // value, the space in "two words" included.
  for (Tool* listener : {&first, &second}) {
    ASSERT_TRUE(listener->process.waitForFinished(10000));
    EXPECT_EQ(listener->process.exitCode(), 0);
    listener->output += listener->process.readAllStandardOutput().toStdString();
    EXPECT_NE(listener->output.find(" test.message from acme.test.one: a=1 b=two words\n"),
              std::string::npos)
        << listener->output;
  }
  EXPECT_TRUE(hub.WaitForError(") left")) << "a listener that ends says it stopped";
  EXPECT_EQ(hub.process.state(), QProcess::Running) << "garbage never stops the hub";
}

// What a listener prints of a hostile datagram: every block, the source as
// the sender with the hub only as the way it came, nothing that can drive
// the terminal.
TEST(XapListen, PrintsEveryBlockAndNoControlCharacters) {
  // The source holds an OSC sequence ending in BEL; item b holds a clear-screen sequence and a CR.
  const std::string datagram =
      "xap-header\n{\nv=12\nhop=1\nuid=FF00\nclass=acme.Test\nsource=acme.\x1b]0;x\x07.y\n}\n"
      "first\n{\na=1\n}\nsecond\n{\nb=\x1b[2J\r\n}\n";
  for (bool brief : {true, false}) {
    SCOPED_TRACE(brief ? "brief" : "full");
    Tool listener;
    // The listener takes a port of its own with --count 1, plus --brief in the first pass.
    int port = testing::StartListenerOnFreshPort(
        listener.process,
        QStringList{"--count", "1"} + (brief ? QStringList{"--brief"} : QStringList{}));
    testing::SendDatagram(datagram, "127.0.0.1", port);
    ASSERT_TRUE(listener.process.waitForFinished(10000));
    std::string output = listener.process.readAllStandardOutput().toStdString();
    // In both forms no ESC and no CR may reach standard output.
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
    EXPECT_EQ(output.find('\r'), std::string::npos) << output;
    // Brief output puts both blocks' items on one line after the class and escaped source. Full
    // output adds the address the datagram came from after "via" and prints each block with its
    // braces.
    if (brief) {
      EXPECT_NE(output.find(" acme.Test from acme.\\x1B]0;x\\x07.y: a=1 b=\\x1B[2J\\r\n"),
                std::string::npos)
          << output;
    } else {
      EXPECT_NE(output.find(" from acme.\\x1B]0;x\\x07.y (via 127.0.0.1:"), std::string::npos)
          << output;
      EXPECT_NE(output.find("\nb=\\x1B[2J\\r\n}\n"), std::string::npos) << output;
    }
  }
}

TEST(XapTools, CommandLineErrorsAreClear) {
  std::string error;
  // A bad argument gives exit code 2 and one standard-error line naming the command and pointing
  // to its --help.
  EXPECT_EQ(RunTool({"send", "--class", "a.b", "blk", "oops"}, &error), 2);
  EXPECT_EQ(error, "xap send: item 'oops' must be NAME=VALUE (see xap send --help)\n");
  EXPECT_EQ(RunTool({"frob"}, &error), 2);
  EXPECT_EQ(error, "xap: unknown command 'frob' (see xap --help)\n");
  // A port that is not a number, a timeout in exponent form, a count of 0, a line break in an item
  // and a --listen that is not an IPv4 address are all refused before any network use.
  EXPECT_EQ(RunTool({"listen", "--port", "x"}, &error), 2);
  EXPECT_EQ(RunTool({"listen", "--timeout", "1e3"}, &error), 2);
  EXPECT_EQ(error,
            "xap listen: --timeout takes whole seconds from 1 to 86400, not '1e3' (see xap listen "
            "--help)\n");
  EXPECT_EQ(RunTool({"listen", "--count", "0"}, &error), 2);
  EXPECT_EQ(error,
            "xap listen: --count takes a whole number from 1 to 1000000, not '0' (see xap listen "
            "--help)\n");
  EXPECT_EQ(RunTool({"send", "--class", "a.b", "blk", "device=A1\ncommand=off"}, &error), 2);
  EXPECT_EQ(RunTool({"hub", "--listen", "nowhere"}, &error), 2);
  EXPECT_EQ(error, "xap hub: --listen takes an IPv4 address, not 'nowhere' (see xap hub --help)\n");
  // --help succeeds for each command.
  for (const char* command : {"hub", "send", "listen"})
    EXPECT_EQ(RunTool({command, "--help"}), 0) << command;
}

}  // namespace
}  // namespace vok
