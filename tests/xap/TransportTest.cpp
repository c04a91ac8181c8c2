// The transport on real loopback sockets: port search, receive filter and
// batching, heartbeats and sending. Every socket here sends to 127.0.0.1.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <filesystem>

#include "tests/TempFolder.h"
#include "tests/xap/RecordingSender.h"
#include "tests/xap/TransportRig.h"
#include "xap/Heartbeat.h"
#include "xap/SendData.h"
#include "xap/XapMessage.h"
#include "xap/xap.h"

namespace vok {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class Transport : public ::testing::Test {
 protected:
  // Ports a transport searches: enough to pass any small range that a test
  // running at the same time holds.
  static constexpr int kSearch = 20;

  // The error log goes under the temporary folder's Data folder, so Log reads only this test's
  // lines.
  Transport() {
    global.BasePath = folder.String();
    std::filesystem::create_directories(folder.Path() / "Data");
  }

  // A transport that searches from a free port range and sends to the
  // test's own listener.
  std::unique_ptr<xap> Make(std::vector<std::string> hostAddresses = {"127.0.0.1"},
                            int portAttempts = kSearch) {
    // The base is drawn only once; a test that set firstPort itself, to a range it holds, keeps
    // that port.
    if (firstPort == 0) firstPort = RandomPortBase(portAttempts);
    TransportSettings settings = RigSettings(firstPort, hub.Port(), hostAddresses, control);
    settings.PortAttempts = portAttempts;
    auto transport = std::make_unique<xap>(global, std::move(settings));
    transport->setXapSource("vok.CM17A.PC1");
    transport->setXapUID("FF004700");
    transport->setBroadcastAddress("127.0.0.1");
    return transport;
  }

  std::string Log() const { return ReadFile(global.ErrorLogPath()); }

  // The heartbeats the hub has received from the transport: a marker sent
  // after them on the same socket arrives after them.
  size_t Heartbeats(xap& transport) {
    // markers counts every marker this fixture has sent, so the wait below ends only when this
    // call's marker has also arrived.
    ++markers;
    transport.SendXap("", "Test.Marker", "Marker", JoinSendData({{"n", std::to_string(markers)}}),
                      "", "");
    auto count = [&](std::string_view start) {
      size_t found = 0;
      for (const std::string& text : hub.Received()) found += text.starts_with(start);
      return found;
    };
    EXPECT_TRUE(PumpUntil([&] {
      size_t seen = 0;
      for (const std::string& text : hub.Received())
        seen += text.find("class=Test.Marker") != std::string::npos;
      return seen == size_t(markers);
    }));
    return count("xap-hbeat");
  }

  TempFolder folder;
  XapGlobal global;
  UdpListener hub;
  std::shared_ptr<SocketControl> control = std::make_shared<SocketControl>();
  PortBlocker blocker;
  int firstPort = 0;
  int markers = 0;
};

// Counts delivery calls and drains the queue as the main window does.
class DrainingReceiver : public MessageReceiver {
 public:
  explicit DrainingReceiver(xap& transport) : transport_(transport) {}
  // GetMessage gives an empty text once the queue is empty, which ends the loop.
  void onMessage() override {
    ++calls;
    for (std::string text = transport_.GetMessage(); !text.empty();
         text = transport_.GetMessage()) {
      texts.push_back(text);
    }
  }
  int calls = 0;
  std::vector<std::string> texts;

 private:
  xap& transport_;
};

TEST_F(Transport, PortSearchTakesTheFirstFreePort) {
  OnFreshPortRange(3, [&](int first) {
    PortBlocker held;
    // The first port of the range is held, so the search must move on to the next one.
    if (!held.Take("127.0.0.1", first)) return false;
    firstPort = first;
    auto transport = Make();
    int port = transport->Init();
    // Returning false draws a new range through OnFreshPortRange instead of failing the test.
    if (port != firstPort + 1) return false;  // another test had the next port
    EXPECT_EQ(port, firstPort + 1);
    EXPECT_EQ(transport->Port(), firstPort + 1);
    // The tail carries the port that was found.
    EXPECT_EQ(transport->HeartbeatTail(), BuildHeartbeatTail(firstPort + 1));
    return true;
  });
  EXPECT_EQ(Log(), "");
}

TEST_F(Transport, PortSearchFailsWhenAllPortsAreTaken) {
  // 200 is more than 50, so the range comes from the region for large blocks, and no smaller range
  // of another test overlaps it.
  firstPort = TakePortRange(blocker, 200);
  auto transport = Make({"127.0.0.1"}, 200);
  // Init gives -1 when no port of the search can be bound, and it logs the Qt error it met.
  EXPECT_EQ(transport->Init(), -1);
  EXPECT_EQ(Log(),
            "xapvokCM17A xAP.Init port search for host 127.0.0.1 failed with Error State=0, "
            "Error=8:The bound address is already in use 0 \r\n");
  // The tail is built with the port after the last one tried, firstPort + 200.
  EXPECT_EQ(transport->HeartbeatTail(), BuildHeartbeatTail(firstPort + 200));
}

struct BroadcastCase {
  const char* name;
  const char* setting;
  const char* host;
};

class BroadcastSetting : public Transport, public ::testing::WithParamInterface<BroadcastCase> {};

TEST_P(BroadcastSetting, GivesTheSendHost) {
  auto transport = Make();
  transport->setBroadcastAddress(GetParam().setting);
  ASSERT_GT(transport->Init(), 0);  // Init sends nothing
  EXPECT_EQ(transport->SendHost(), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BroadcastSetting,
    ::testing::Values(BroadcastCase{"Default", "Default", "255.255.255.255"},
                      BroadcastCase{"UpperCase", "DEFAULT", "255.255.255.255"},
                      BroadcastCase{"LowerCase", "default", "255.255.255.255"},
                      BroadcastCase{"Address", "192.168.1.255", "192.168.1.255"},
                      BroadcastCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<BroadcastCase>& row) { return std::string(row.param.name); });

TEST_F(Transport, SendSocketOnTheChosenAddressAlsoReceives) {
  auto transport = Make({"127.0.0.3", "127.0.0.2"});
  transport->setInterfaceAddress("127.0.0.2");
  int port = transport->Init();
  ASSERT_GT(port, 0);
  EXPECT_EQ(transport->LocalIP(), "127.0.0.2");
  // Sending and receiving use separate sockets here, yet a datagram to either address on the port
  // is queued.
  EXPECT_FALSE(transport->SharesOneSocket());

  SendDatagram("xap-header\nvia hub", "127.0.0.1", port);
  SendDatagram("xap-header\ndirect", "127.0.0.2", port);
  ASSERT_TRUE(PumpUntil([&] { return transport->QueuedMessageCount() == 2; }));
  std::vector<std::string> texts = {transport->GetMessage(), transport->GetMessage()};
  // Sorted, because datagrams on two sockets have no fixed order between them.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"xap-header\ndirect", "xap-header\nvia hub"}));
}

TEST_F(Transport, LoopbackOnlyHostSendsFromTheReceiveSocket) {
  auto transport = Make({"127.0.0.1"});
  int port = transport->Init();
  ASSERT_GT(port, 0);
  // The hub gets the send, and a datagram to the same port is queued, through the one socket.
  EXPECT_TRUE(transport->SharesOneSocket());
  EXPECT_EQ(transport->SendXap("", "a.b", "blk", "x\1y", "", ""), "");
  ASSERT_TRUE(hub.WaitFor(1));
  SendDatagram("xap-header\nin", "127.0.0.1", port);
  ASSERT_TRUE(PumpUntil([&] { return transport->QueuedMessageCount() == 1; }));
}

TEST_F(Transport, RefusedSendBindFailsWithTheErrorPending) {
  // Whichever receive port it gets, the send socket's port on 127.0.0.2 is taken.
  firstPort = TakePortRange(blocker, kSearch, "127.0.0.2");
  auto transport = Make({"127.0.0.2"});
  // Init gives the Qt error number negated, rather than the -1 of a failed port search.
  EXPECT_EQ(transport->Init(), -8);  // Qt's "address in use"
  ASSERT_TRUE(global.Errors.IsPending());
  EXPECT_EQ(global.Errors.Error().description, "The bound address is already in use");
  // The tail stays empty, unlike after a failed search, which still builds one.
  EXPECT_EQ(transport->HeartbeatTail(), "");
}

TEST_F(Transport, ReceiveFilterQueuesOnlyXapHeaders) {
  struct FilterCase {
    std::string text;
    bool filter;
    bool queued;
  };
  // A text is queued when it starts with "xap-head" in any case, or always when heartbeats are not
  // filtered. Bytes after the prefix, NUL and 0xFF included, are kept as they are.
  const FilterCase cases[] = {
      {"xap-header\n{\n}", true, true},
      {"XAP-HEADER\n{\n}", true, true},
      {"Xap-Head", true, true},
      {"xap-hbeat\n{\n}", true, false},
      {"xap-hbeat\n{\n}", false, true},
      {"xap-hea", true, false},
      {"", true, false},
      {std::string("xap-head\0\xff", 10), true, true},
      {"garbage", false, true},
  };
  auto transport = Make();
  for (const FilterCase& test : cases) {
    SCOPED_TRACE(test.text);
    transport->setFilterHeartbeats(test.filter);
    transport->Winsock1_DataArrival(test.text);
    EXPECT_EQ(transport->QueuedMessageCount(), test.queued ? 1u : 0u);
    // Taking each queued text back leaves the queue empty for the next case.
    EXPECT_EQ(transport->GetMessage(), test.queued ? test.text : "");
  }
  EXPECT_EQ(transport->GetMessage(), "") << "an empty queue stays empty";
}

TEST_F(Transport, BurstIsDeliveredInOneCallNoEarlierThan50ms) {
  auto transport = Make();
  int port = transport->Init();
  ASSERT_GT(port, 0);
  DrainingReceiver receiver(*transport);
  transport->RegisterNewMessageCallback(&receiver);

  // Sent 10 ms apart while the loop is not running: they arrive together.
  QElapsedTimer sinceFirst;
  sinceFirst.start();
  for (const char* text : {"xap-header\n1", "xap-header\n2", "xap-header\n3"}) {
    SendDatagram(text, "127.0.0.1", port);
    QThread::msleep(10);
  }
  ASSERT_TRUE(PumpUntil([&] { return receiver.calls > 0; }));
  EXPECT_GE(sinceFirst.elapsed(), 50);
  // The time above also counts the sends; the delay itself is the timer's.
  EXPECT_EQ(transport->ReceiveTimer().interval(), 50);
  PumpFor(120ms);
  // 120 ms more with no second call shows that the burst was one delivery.
  EXPECT_EQ(receiver.calls, 1);
  EXPECT_EQ(receiver.texts,
            (std::vector<std::string>{"xap-header\n1", "xap-header\n2", "xap-header\n3"}));
  // The receive timer stops once it has delivered.
  EXPECT_FALSE(transport->ReceiveTimer().isActive());
}

// What a flood can make the program hold is bounded: the text in all, and
// the X10 requests addressed to this node among it. The drops are counted
// in the log once a minute at most, and at unload.
TEST_F(Transport, QueueIsBoundedAndDropsAreLoggedOnceAMinute) {
  auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  global.SteadyClock = [&] { return now; };
  global.XapSource = "vok.CM17A.PC1";
  auto transport = Make();
  // The lower-case target with a wildcard still addresses vok.CM17A.PC1, so these requests count
  // against the bound on this node's requests.
  const std::string request =
      "xap-header\n{\nclass=xAP-X10.request\ntarget=vok.cm17a.*\n}\nb\n{\n}\n";
  const std::string otherNode =
      "xap-header\n{\nclass=xAP-X10.request\ntarget=vok.CM17A.OTHER\n}\nb\n{\n}\n";
  // 65 requests exceed the bound by one, and that first drop is logged at once.
  for (int i = 0; i < 65; ++i) transport->Winsock1_DataArrival(request);
  EXPECT_EQ(Log(), "xapvokCM17A Receive queue full: 1 datagrams dropped 0 \r\n")
      << "the first drop is written at once";
  // The next drops wait for the end of that minute, 100 ms from here.
  auto start = now;
  now += std::chrono::milliseconds(59'900);
  for (int i = 0; i < 5; ++i) transport->Winsock1_DataArrival(request);
  EXPECT_EQ(transport->QueuedMessageCount(), xap::kQueuedRequests);
  // The next five requests were only counted. A request for another node does not count against
  // the request bound and is queued.
  transport->Winsock1_DataArrival(otherNode);  // not one of this node's requests
  EXPECT_EQ(transport->QueuedMessageCount(), xap::kQueuedRequests + 1);
  EXPECT_EQ(transport->DroppedDatagrams(), 5);

  const std::string big = "xap-header\n{\nclass=Big\n}\n" + std::string(1000000, 'x');
  // Of five texts of 1,000,000 bytes, four fit under the byte bound and the fifth is dropped: the
  // count rises by 4 past the one other-node text, and drops go from 5 to 6.
  for (int i = 0; i < 5; ++i) transport->Winsock1_DataArrival(big);
  EXPECT_LE(transport->QueuedBytes(), xap::kQueueBytes);
  EXPECT_EQ(transport->QueuedMessageCount(), xap::kQueuedRequests + 5);
  EXPECT_EQ(transport->DroppedDatagrams(), 6);

  // Handling frees the room again.
  transport->GetMessage();
  // GetMessage took a request out, so one more request fits and nothing is dropped.
  transport->Winsock1_DataArrival(request);
  EXPECT_EQ(transport->DroppedDatagrams(), 6);

  now = start + std::chrono::seconds(60);
  // The test clock is at the minute's end; when the timer runs, it writes the six drops and resets
  // the count.
  ASSERT_TRUE(PumpUntil([&] { return transport->DroppedDatagrams() == 0; }))
      << "the minute's timer writes the count";
  std::string log = Log();
  EXPECT_NE(log.find("\r\nxapvokCM17A Receive queue full: 6 datagrams dropped 0 \r\n"),
            std::string::npos)
      << log;
  transport->Form_Unload();
  EXPECT_EQ(transport->QueuedMessageCount(), 0u);
}

// The queue's count of requests reads the header as the parser does, which
// takes the second line for the "{": a "target=" there is no target, and
// such a request still counts against the bound.
TEST_F(Transport, RequestsWithAHeaderLineInPlaceOfTheBraceStillCount) {
  global.XapSource = "vok.CM17A.PC1";
  auto transport = Make();
  int port = transport->Init();
  ASSERT_GT(port, 0);
  const std::string crafted =
      "xap-header\ntarget=x\nclass=xAP-X10.request\n}\nxAP-X10.request\n{\ndevice=A1\n"
      "command=on\n}\n";
  // All wait in the socket before the event loop runs; the delivery comes
  // 50 ms after the first is read, long after the last.
  for (int i = 0; i < 100; ++i) SendDatagram(crafted, "127.0.0.1", port);
  struct Delivered : MessageReceiver {
    void onMessage() override { called = true; }
    bool called = false;
  } receiver;
  transport->RegisterNewMessageCallback(&receiver);
  ASSERT_TRUE(PumpUntil([&] { return receiver.called; }));
  // The count equals the bound: the copies past it were dropped, exactly as well-formed requests
  // to this node would be.
  EXPECT_EQ(transport->QueuedMessageCount(), xap::kQueuedRequests);
  XapMessage parsed;
  parsed.FromXap(crafted);
  EXPECT_TRUE(IsX10RequestFor(parsed.msgClass(), parsed.msgTarget(), global.XapSource))
      << "the dispatcher carries it out";
}

TEST_F(Transport, WithoutAReceiverMessagesWait) {
  auto transport = Make();
  transport->Winsock1_DataArrival("xap-header\n1");
  // The second socket's handler feeds the same queue, and the two texts stay in arrival order.
  transport->Winsock2_DataArrival("xap-header\n2");
  EXPECT_TRUE(transport->ReceiveTimer().isActive());
  // The timer runs once and stops even though no receiver took the messages, which stay queued.
  ASSERT_TRUE(PumpUntil([&] { return !transport->ReceiveTimer().isActive(); }));
  EXPECT_EQ(transport->QueuedMessageCount(), 2u);
  EXPECT_EQ(transport->GetMessage(), "xap-header\n1");
}

TEST_F(Transport, HeartbeatIsSentAndTimed) {
  struct HeartbeatCase {
    int given;
    int timerMs;
    bool running;
    const char* intervalLine;
  };
  // Each given interval is clamped. 3 becomes 5 s, with a timer of 5000 ms, announced as 50; 120
  // becomes 60; 0 stops the timer, but one heartbeat still goes out, announcing 00.
  const HeartbeatCase cases[] = {
      {60, 60000, true, "interval=600\n"},
      {3, 5000, true, "interval=50\n"},
      {120, 60000, true, "interval=600\n"},
      {0, 0, false, "interval=00\n"},
  };
  auto transport = Make();
  int port = transport->Init();
  ASSERT_GT(port, 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const HeartbeatCase& test = cases[i];
    SCOPED_TRACE(test.given);
    transport->SendHeartbeat(test.given);
    EXPECT_EQ(transport->HBeatTimer().interval(), test.timerMs);
    EXPECT_EQ(transport->HBeatTimer().isActive(), test.running);
    // Each SendHeartbeat sends one heartbeat, so the text for case i is the hub's (i+1)-th.
    ASSERT_TRUE(hub.WaitFor(i + 1));
    EXPECT_EQ(hub.Received()[i],
              "xap-hbeat\n{\nv=12\nhop=1\nuid=FF004700\nclass=xap-hbeat.alive\n"
              "source=vok.CM17A.PC1\n" +
                  std::string(test.intervalLine) + "port=" + std::to_string(port) + "\n}\n");
  }
}

TEST_F(Transport, EveryTickRepeatsTheHeartbeat) {
  auto transport = Make();
  ASSERT_GT(transport->Init(), 0);
  transport->SendHeartbeat(5);
  ASSERT_TRUE(hub.WaitFor(1));
  // Three direct ticks after the first heartbeat make four in all.
  for (int tick = 1; tick <= 3; ++tick) transport->HBeatTimer_Timer();
  EXPECT_EQ(Heartbeats(*transport), 4u);
  EXPECT_NE(hub.Received()[3].find("\ninterval=50\n"), std::string::npos)
      << "the announced interval stays ten ticks";
}

// The node's presence, with a clock the test moves and the hub's side
// played by the test.
class Presence : public Transport {
 protected:
  Presence() {
    global.SteadyClock = [this] { return now; };
    global.XapSource = "vok.CM17A.PC1";
  }
  std::unique_ptr<xap> Start() {
    // Uses a range of its own, apart from the fixture's firstPort, and collects each Notice so the
    // hub's answers and losses can be checked.
    TransportSettings settings = RigSettings(RandomPortBase(3), hub.Port(), {"127.0.0.1"}, control);
    settings.Notice = [this](const std::string& text) { notices.push_back(text); };
    auto transport = std::make_unique<xap>(global, std::move(settings));
    transport->setXapSource("vok.CM17A.PC1");
    transport->setXapUID("FF004700");
    transport->setBroadcastAddress("127.0.0.1");
    port = transport->Init();
    EXPECT_GT(port, 0);
    // The first heartbeat goes out before presence starts, and StartPresence sets up the quick
    // repeats.
    transport->SendHeartbeat(60);
    transport->StartPresence();
    return transport;
  }
  std::string Heartbeat(const std::string& xapClass, const std::string& source, int itsPort) {
    return "xap-hbeat\n{\nv=12\nhop=1\nuid=FF00\nclass=" + xapClass + "\nsource=" + source +
           "\ninterval=60\nport=" + std::to_string(itsPort) + "\n}\n";
  }

  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::vector<std::string> notices;
  int port = 0;
};

TEST_F(Presence, RepeatsTheHeartbeatQuicklyUntilAHubRelaysIt) {
  auto transport = Start();
  ASSERT_EQ(Heartbeats(*transport), 1u);
  std::vector<int> waits;
  for (int retry = 0; retry < 4; ++retry) {
    ASSERT_TRUE(transport->PresenceTimer().isActive());
    waits.push_back(transport->PresenceTimer().interval());
    transport->PresenceTimer_Timer();
  }
  // Waits of 5, 5, 10 and 20 s put the repeats at 5, 10, 20 and 40 s after the first. One
  // heartbeat and four repeats make the five counted below.
  EXPECT_EQ(waits, (std::vector<int>{5000, 5000, 10000, 20000})) << "after 5, 10, 20 and 40 s";
  EXPECT_FALSE(transport->PresenceTimer().isActive()) << "then the minute's tick goes on";
  EXPECT_EQ(Heartbeats(*transport), 5u);

  // The node's own heartbeat coming back, with its source in another case and its own port, counts
  // as a hub's relay, and the notice names the sender's address.
  transport->Winsock1_DataArrival(Heartbeat("xap-hbeat.alive", "vok.cm17a.pc1", port),
                                  "127.0.0.1:3639");
  EXPECT_TRUE(transport->HubAnswered());
  EXPECT_EQ(notices, std::vector<std::string>{"xapvokCM17A: hub answered on 127.0.0.1:3639"});
  EXPECT_EQ(transport->QueuedMessageCount(), 0u) << "heartbeats are not handed on";

  // After three minutes with no relay, the next tick reports the hub as lost.
  now += std::chrono::minutes(3);
  transport->HBeatTimer_Timer();
  EXPECT_EQ(notices.back(), "xapvokCM17A: no hub has answered for 3 minutes");
  EXPECT_FALSE(transport->HubAnswered());
}

TEST_F(Presence, AHubsHeartbeatOrAStoppedOneOnThisPortBringsOneAtOnce) {
  auto transport = Start();
  // Its own heartbeat is relayed first, so a hub is already known when the cases run.
  transport->Winsock1_DataArrival(Heartbeat("xap-hbeat.alive", "vok.CM17A.PC1", port));
  ASSERT_EQ(Heartbeats(*transport), 1u);
  struct HeardCase {
    std::string heartbeat;
    size_t answers;
  };
  // Two cases are answered once: an alive heartbeat from a hub's source with port 0, and a stopped
  // one naming this node's port, whatever its source. Another port or another node gets no answer.
  const HeardCase cases[] = {
      {Heartbeat("xap-hbeat.alive", "vok.xap-hub.PC1", 0), 1},
      {Heartbeat("xap-hbeat.stopped", "acme.forged.x", port), 1},
      {Heartbeat("xap-hbeat.stopped", "acme.other.x", port + 1), 0},
      {Heartbeat("xap-hbeat.alive", "acme.other.x", 40000), 0},
  };
  for (const HeardCase& test : cases) {
    SCOPED_TRACE(test.heartbeat);
    // Two seconds between cases put each one past the once-a-second limit of the case before it.
    now += std::chrono::seconds(2);
    size_t before = Heartbeats(*transport);
    transport->Winsock1_DataArrival(test.heartbeat);
    // A flood of them is answered once a second at most.
    for (int i = 0; i < 100; ++i) transport->Winsock1_DataArrival(test.heartbeat);
    EXPECT_EQ(Heartbeats(*transport) - before, test.answers);
  }
}

// A hub that says goodbye (no port, the xAP port, or a hub's source) went
// away: a heartbeat at once, and the search for a hub starts again.
TEST_F(Presence, AHubsGoodbyeBringsAHeartbeatAndTheSearchAgain) {
  auto transport = Start();
  const std::string goodbyes[] = {
      Heartbeat("xap-hbeat.stopped", "acme.other.hub", 0),
      Heartbeat("xap-hbeat.stopped", "acme.other.hub", hub.Port()),
      Heartbeat("xap-hbeat.stopped", "vok.xap-hub.PC1", 40000),
  };
  for (const std::string& goodbye : goodbyes) {
    SCOPED_TRACE(goodbye);
    now += std::chrono::seconds(2);
    // Each goodbye starts from a found hub, so the loss it causes is seen afresh.
    transport->Winsock1_DataArrival(Heartbeat("xap-hbeat.alive", "vok.CM17A.PC1", port));
    ASSERT_TRUE(transport->HubAnswered());
    size_t before = Heartbeats(*transport);
    transport->Winsock1_DataArrival(goodbye);
    EXPECT_EQ(Heartbeats(*transport), before + 1);
    EXPECT_FALSE(transport->HubAnswered());
    EXPECT_TRUE(transport->PresenceTimer().isActive());
    // The search starts over at the first quick wait, 5 s.
    EXPECT_EQ(transport->PresenceTimer().interval(), 5000);
  }
}

// Another node under this node's source (two copies of the connector): said
// once per port, and nothing else changes.
TEST_F(Presence, AnotherNodeUnderTheSameNameIsReportedOncePerPort) {
  global.XapReady = true;
  RecordingSender sender;
  // The report goes out as an event-log message, which is recorded here because xAP is marked
  // ready.
  global.AttachSender(&sender);
  auto transport = Start();
  for (int i = 0; i < 3; ++i) {
    transport->Winsock1_DataArrival(Heartbeat("xap-hbeat.alive", "vok.CM17A.PC1", port + 1));
  }
  // A source that differs only in case is the same name; it gets its own report for its own port,
  // written as it came.
  transport->Winsock1_DataArrival(Heartbeat("xap-hbeat.alive", "vok.cm17a.pc1", port + 2));
  // A heartbeat with this node's own port is its own, relayed, not another node.
  transport->Winsock1_DataArrival(Heartbeat("xap-hbeat.alive", "vok.CM17A.PC1", port));
  std::vector<std::string> reports;
  for (const auto& sent : sender.OfClass("Homeseer.Event")) {
    for (const std::string& item : sent.Items()) {
      if (item.starts_with("Data=")) reports.push_back(item.substr(5));
    }
  }
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "another node named vok.CM17A.PC1 is on the network (port " +
                             std::to_string(port + 1) + "); both will act on every request",
                         "another node named vok.cm17a.pc1 is on the network (port " +
                             std::to_string(port + 2) + "); both will act on every request"}));
  EXPECT_TRUE(transport->HubAnswered()) << "its own heartbeat still counts";
}

// Every 10 s the heartbeat also goes straight to the hub on this computer.
TEST_F(Presence, EveryTenSecondsTheHeartbeatGoesToThisComputersHub) {
  auto transport = Start();
  EXPECT_TRUE(transport->LoopbackTimer().isActive());
  EXPECT_EQ(transport->LoopbackTimer().interval(), 10000);
  size_t before = Heartbeats(*transport);
  // One tick sends one heartbeat, and unloading stops the timer.
  transport->LoopbackTimer_Timer();
  EXPECT_EQ(Heartbeats(*transport), before + 1);
  transport->Form_Unload();
  EXPECT_FALSE(transport->LoopbackTimer().isActive());
}

TEST_F(Presence, ShutdownSaysGoodbyeWithTheAliveHeartbeatsLines) {
  auto transport = Start();
  ASSERT_TRUE(hub.WaitFor(1));
  std::string alive = hub.Received()[0];
  transport->Form_Unload();
  ASSERT_TRUE(hub.WaitFor(2));
  std::string expected = alive;
  // 15 is the length of "xap-hbeat.alive": only the class differs between the last alive heartbeat
  // and the goodbye.
  expected.replace(expected.find("xap-hbeat.alive"), 15, "xap-hbeat.stopped");
  EXPECT_EQ(hub.Received()[1], expected);
}

TEST_F(Transport, FailedSendsAreLoggedAndSendingRecovers) {
  auto transport = Make();
  ASSERT_GT(transport->Init(), 0);
  control->failSends = true;
  // SendXap returns the failure as a number and text rather than throwing, and it logs the
  // failure.
  EXPECT_EQ(transport->SendXap("", "xAP-x10.Event", "Event", "Event\1on", "", ""),
            "50 Network unreachable (test rig)");
  // A heartbeat sent directly throws, whereas the timer's tick logs the failure and keeps the
  // timer running.
  EXPECT_THROW(transport->SendHeartbeat(60), XapError);
  transport->HBeatTimer_Timer();
  EXPECT_TRUE(transport->HBeatTimer().isActive()) << "the heartbeat keeps trying";
  EXPECT_EQ(Log(),
            "xapvokCM17A xap.SendXap xAP-x10.Event 50 Network unreachable (test rig)\r\n"
            "xapvokCM17A HBeatTimer_Timer 20 Network unreachable (test rig)\r\n");
  // Neither failure leaves an error pending.
  EXPECT_FALSE(global.Errors.IsPending());

  control->failSends = false;
  EXPECT_EQ(transport->SendXap("", "xAP-x10.Event", "Event", "Event\1on", "", ""), "");
  ASSERT_TRUE(hub.WaitFor(1));
  EXPECT_EQ(hub.Received()[0],
            "xap-header\n{\nv=12\nhop=1\nuid=FF004700\nclass=xAP-x10.Event\n"
            "source=vok.CM17A.PC1\n}\nEvent\n{\nEvent=on\n}\n");
}

TEST_F(Transport, IdentitySettersRebuildTheHeartbeatHead) {
  TransportSettings settings = RigSettings(RandomPortBase(1), hub.Port(), {}, control);
  xap transport(global, std::move(settings));
  transport.setXapSource("vok.CM17A.PC1");
  EXPECT_EQ(transport.HeartbeatHead(), BuildHeartbeatHead("", "vok.CM17A.PC1"));
  // The header prefix is set only once the uid is set, as the next check shows.
  EXPECT_EQ(global.HeaderPrefix, "");
  transport.setXapUID("FF004700");
  EXPECT_EQ(transport.HeartbeatHead(), BuildHeartbeatHead("FF004700", "vok.CM17A.PC1"));
  EXPECT_EQ(global.HeaderPrefix, BuildHeaderPrefix());
  // The class setting leaves the heartbeat head unchanged.
  transport.setXapClass("anything");
  EXPECT_EQ(transport.HeartbeatHead(), BuildHeartbeatHead("FF004700", "vok.CM17A.PC1"));
}

TEST_F(Transport, LoadStateAndUnload) {
  auto transport = Make();
  EXPECT_EQ(transport->BroadcastAddress(), "127.0.0.1");
  EXPECT_TRUE(transport->FilterHeartbeats());
  // Before Init the heartbeat timer already runs, every 20 s, while the receive timer is idle.
  EXPECT_TRUE(transport->HBeatTimer().isActive());
  EXPECT_EQ(transport->HBeatTimer().interval(), 20000);
  EXPECT_FALSE(transport->ReceiveTimer().isActive());
  global.Sender = transport.get();

  transport->Winsock1_DataArrival("xap-header\nwaiting");
  transport->Form_Unload();
  // Unloading drops the waiting message and stops both timers.
  EXPECT_EQ(transport->GetMessage(), "");
  EXPECT_FALSE(transport->HBeatTimer().isActive());
  EXPECT_FALSE(transport->ReceiveTimer().isActive());
  // Destroying the transport clears global.Sender, which pointed at it.
  transport.reset();
  EXPECT_EQ(global.Sender, nullptr);
}

}  // namespace
}  // namespace vok
