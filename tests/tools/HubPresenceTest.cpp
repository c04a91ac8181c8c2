// The real hub and the real connector as processes on loopback, in the
// tests' private network namespace: a hub that starts late or restarts, a
// connector that says goodbye, and datagrams meant to turn the hub against
// itself or the terminal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/TempFolder.h"
#include "tests/tools/FreshListener.h"
#include "tests/tools/HubRig.h"
#include "tests/xap/TransportRig.h"

namespace vok {
namespace {

using testing::Started;
using testing::TestNode;

using namespace std::chrono_literals;
using testing::PumpFor;
using testing::PumpUntil;
namespace fs = std::filesystem;

std::string Request(const std::string& device) {
  return "xap-header\n{\nv=12\nhop=1\nuid=FF00\nclass=xAP-X10.request\nsource=acme.test.node\n"
         "target=vok.CM17A.*\n}\nxAP-X10.request\n{\ndevice=" +
         device + "\ncommand=on\n}\n";
}

// The real hub and connector, each started when the test says.
class HubPresence : public testing::HubNetwork {
 protected:
  // How long until the connector is served: a request sent through the
  // hub every second (by a node that registers with every heartbeat) is
  // carried out. Nothing when that takes longer than the limit.
  std::optional<std::chrono::milliseconds> TimeToServe(std::chrono::seconds limit = 25s) {
    TestNode node;
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < limit) {
      node.received.clear();
      node.Register();
      node.Send(Request("P16"));
      if (node.WaitFor("Device=P16\n", 1, 1s)) {
        auto served = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        std::printf("served %.1f s after the hub started\n", double(served.count()) / 1000);
        return served;
      }
    }
    return std::nullopt;
  }
  // The hub starts, and the connector must be served within 15 s.
  void StartHubAndExpectServed(const char* what = "") {
    StartHub();
    std::optional<std::chrono::milliseconds> served = TimeToServe();
    ASSERT_TRUE(served) << what << hub.error;
    EXPECT_LT(*served, 15s) << what;
  }
  void StartFastConnector() {
    StartConnector();
    ASSERT_TRUE(connector.Says("xapvokCM17A: base folder")) << connector.error;
  }
};

// Whatever the order, a hub that starts or restarts serves the connector
// within 15 s: it hears the heartbeat the connector sends every 10 s to the
// hub on this computer, or the one a hub's goodbye brings at once.
TEST_F(HubPresence, AHubThatStartsLateIsServingWithin15Seconds) {
  for (auto late : {30s, 75s}) {
    SCOPED_TRACE(late.count());
    StartFastConnector();
    PumpFor(late);  // the connector's heartbeats went nowhere
    StartHubAndExpectServed();
    hub.Stop();
    connector.Stop();
  }
}

TEST_F(HubPresence, ARestartedHubIsServingWithin15SecondsWithOrWithoutState) {
  StartFastConnector();
  StartHub();
  ASSERT_TRUE(TimeToServe());

  // Killed and started again at once: it kept its clients.
  hub.process.kill();
  hub.process.waitForFinished(5000);
  StartHubAndExpectServed("after SIGKILL: ");

  // A hub that can keep no state (its folder is a file) forgets them.
  hub.Stop();
  std::ofstream(folder.Path() / "nostate") << "not a folder";
  QProcessEnvironment saved = environment;
  environment.insert("XDG_RUNTIME_DIR",
                     QString::fromStdString((folder.Path() / "nostate").string()));
  StartHub();
  hub.Stop();
  StartHubAndExpectServed("restarted without state: ");
  environment = saved;
}

// Other hubs: one that says goodbye without a port item, and one that says
// nothing at all, played by the test on the xAP port.
TEST_F(HubPresence, AnotherHubGoingAwayLeavesTheConnectorServedWithin15Seconds) {
  for (bool goodbye : {true, false}) {
    SCOPED_TRACE(goodbye ? "a goodbye without a port" : "silence");
    int connectorPort = 0;
    {
      testing::UdpListener standIn(3639);
      ASSERT_EQ(standIn.Port(), 3639);
      StartFastConnector();
      ASSERT_TRUE(PumpUntil([&] {
        for (const std::string& text : standIn.Received()) {
          std::smatch match;
          if (std::regex_search(text, match, std::regex("port=(\\d+)"))) {
            connectorPort = std::stoi(match[1]);
            return true;
          }
        }
        return false;
      }));
      // The stand-in relays the connector's heartbeat back, as a hub does.
      testing::SendDatagram(standIn.Received()[0], "127.0.0.1", connectorPort);
      ASSERT_TRUE(connector.Says("hub answered")) << connector.error;
      if (goodbye) {
        testing::SendDatagram(
            "xap-hbeat\n{\nv=13\nhop=1\nuid=FF.00000000:0000\nclass=xap-hbeat.stopped\n"
            "source=acme.nodehub.host\ninterval=60\n}\n",
            "127.0.0.1", connectorPort);
      }
    }
    PumpFor(20s);  // long after its last heartbeat: the next would be a minute on
    StartHubAndExpectServed();
    hub.Stop();
    connector.Stop();
  }
}

// Each node of the xap tool keeps one identity: every datagram of an xap
// x10 carries its one source and UID, and two listeners at once are two
// nodes.
TEST(ToolNodes, EachProcessIsOneNodeWithOneUid) {
  testing::UdpListener hubStandIn(3639);
  ASSERT_EQ(hubStandIn.Port(), 3639);
  QProcess first, second, x10;
  first.start(XAP_TOOL, {"listen"});
  second.start(XAP_TOOL, {"listen"});
  x10.start(XAP_TOOL, {"x10", "--timeout", "1", "A1", "on"});
  auto sources = [&](const std::string& prefix) {
    std::set<std::string> found;
    for (const std::string& text : hubStandIn.Received()) {
      std::smatch match;
      if (std::regex_search(text, match, std::regex("source=(" + prefix + "[^\\n]*)\\n"))) {
        found.insert(match[1]);
      }
    }
    return found;
  };
  ASSERT_TRUE(PumpUntil([&] { return sources("vok\\.xap-listen\\.").size() == 2; }))
      << "two listeners, two nodes";
  // The x10 node's heartbeat; relayed back, it registers and sends its
  // request with the same UID.
  ASSERT_TRUE(PumpUntil([&] { return !sources("vok\\.xap-x10\\.").empty(); }));
  std::string heartbeat;
  for (const std::string& text : hubStandIn.Received()) {
    if (text.find("source=vok.xap-x10.") != std::string::npos) heartbeat = text;
  }
  std::smatch uid;
  ASSERT_TRUE(std::regex_search(heartbeat, uid, std::regex("uid=(FF[0-9A-F]{4}00)\\n")));
  std::smatch port;
  ASSERT_TRUE(std::regex_search(heartbeat, port, std::regex("port=(\\d+)")));
  testing::SendDatagram(heartbeat, "127.0.0.1", std::stoi(port[1]));
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::string& text : hubStandIn.Received()) {
      if (text.find("class=xAP-X10.request") != std::string::npos) return true;
    }
    return false;
  }));
  for (const std::string& text : hubStandIn.Received()) {
    if (text.find("source=vok.xap-x10.") == std::string::npos) continue;
    EXPECT_NE(text.find("uid=" + std::string(uid[1]) + "\n"), std::string::npos) << text;
  }
  for (QProcess* process : {&first, &second, &x10}) {
    process->terminate();
    process->waitForFinished(5000);
  }
}

// Two connectors under one name (the tray copy beside the service): each
// says so, once, and keeps running.
TEST_F(HubPresence, TwoConnectorsUnderOneNameAreReported) {
  StartHub();
  StartConnector();
  ASSERT_TRUE(hub.Says("client vok.CM17A.")) << hub.error;
  testing::TempFolder other;
  std::filesystem::copy(folder.Path() / "Config", other.Path() / "Config");
  testing::Started second;
  second.Start(XAPVOK_PROGRAM,
               {"--headless", "--simulate", "--frame-wait", "0", "--base",
                QString::fromStdString(other.String())},
               environment);
  const std::string report = " is on the network (port ";
  ASSERT_TRUE(connector.Says(report, 20s)) << connector.error;
  ASSERT_TRUE(second.Says(report, 20s)) << second.error;
  EXPECT_NE(connector.error.find("); both will act on every request\n"), std::string::npos);
  PumpFor(11s);                        // another round of heartbeats: still said once
  connector.Says("never said", 10ms);  // reads what it wrote meanwhile
  EXPECT_EQ(connector.error.find(report, connector.error.find(report) + 1), std::string::npos)
      << connector.error;
  connector.Stop();
  EXPECT_EQ(connector.process.exitCode(), 0);
}

// Our hub says goodbye to its clients when it stops.
TEST_F(HubPresence, TheHubSaysGoodbyeToItsClients) {
  StartHub();
  TestNode node;
  node.Register();
  ASSERT_TRUE(hub.Says("client acme.test.node")) << hub.error;
  hub.Stop();
  ASSERT_TRUE(node.WaitFor("class=xap-hbeat.stopped\nsource=vok.xap-hub."));
  EXPECT_EQ(node.received.back().find("port="), std::string::npos);
}

// Nobody can push a node off its hub: a forger naming the connector's port
// and source with a stopped heartbeat and an alive one of interval 1, every
// second for 20 s, leaves it served.
TEST_F(HubPresence, AForgerCannotPushTheConnectorOffItsHub) {
  StartFastConnector();
  StartHub();
  ASSERT_TRUE(hub.Says("client vok.CM17A.")) << hub.error;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(hub.error, match,
                                std::regex("client (vok\\.CM17A\\.[^ ]+) on port (\\d+)")));
  std::string source = match[1];
  std::string port = match[2];
  QUdpSocket forger;
  TestNode node;
  node.Register();
  ASSERT_TRUE(hub.Says("client acme.test.node")) << hub.error;
  int served = 0;
  for (int second = 0; second < 20; ++second) {
    // The stopped one last: without the rule the port stays unregistered.
    for (const char* xapClass : {"xap-hbeat.alive", "xap-hbeat.stopped"}) {
      std::string forged =
          "xap-hbeat\n{\nv=12\nhop=1\nuid=FF004700\nclass=" + std::string(xapClass) +
          "\nsource=" + source + "\ninterval=1\nport=" + port + "\n}\n";
      forger.writeDatagram(forged.data(), qint64(forged.size()), QHostAddress::LocalHost, 3639);
    }
    node.received.clear();
    node.Send(Request("P" + std::to_string(second % 16 + 1)));
    if (node.WaitFor("xAP-x10.Event", 1, 1s)) ++served;
    PumpFor(std::chrono::milliseconds(200));
  }
  EXPECT_GE(served, 18);
}

TEST_F(HubPresence, AConnectorIsServedSoonAfterTheHubStartsLateOrRestarts) {
  StartConnector();
  PumpFor(1500ms);  // the connector's first heartbeat went nowhere
  auto hubStarted = std::chrono::steady_clock::now();
  StartHub();
  ASSERT_TRUE(hub.Says("client vok.CM17A.", 15s)) << hub.error;
  EXPECT_LT(std::chrono::steady_clock::now() - hubStarted, 15s);
  ASSERT_TRUE(connector.Says("xapvokCM17A: hub answered on 127.0.0.1:3639", 5s)) << connector.error;

  TestNode node;
  node.Register();
  ASSERT_TRUE(hub.Says("client acme.test.node")) << hub.error;
  node.Send(Request("A1"));
  ASSERT_TRUE(node.WaitFor("Device=A1\n")) << "served before the restart";

  hub.Stop();
  auto restarted = std::chrono::steady_clock::now();
  StartHub();
  // The restarted hub knows its clients again and tells them it is back.
  node.Send(Request("A2"));
  ASSERT_TRUE(node.WaitFor("Device=A2\n", 1, 15s)) << hub.error;
  EXPECT_LT(std::chrono::steady_clock::now() - restarted, 15s);

  connector.Stop();
  EXPECT_EQ(connector.process.exitCode(), 0);
  EXPECT_TRUE(hub.Says("client vok.CM17A.")) << hub.error;
  EXPECT_TRUE(hub.Says(") left")) << "the connector says goodbye: " << hub.error;
}

TEST_F(HubPresence, OneDatagramCannotTurnTheHubAgainstItself) {
  StartHub({"--listen", "127.0.0.1", "-v"});
  ASSERT_TRUE(hub.Says("keeping its clients in")) << hub.error;
  TestNode node;
  node.Register();
  ASSERT_TRUE(hub.Says("client acme.test.node")) << hub.error;

  // A heartbeat naming the hub's own port, and text that is not xAP.
  node.Send(
      "xap-hbeat\n{\nv=12\nhop=1\nuid=FF00\nclass=xap-hbeat.alive\nsource=a.classic.client\n"
      "interval=60\nport=3639\n}\n");
  node.Send("not xAP at all");
  // An interval that overflowed the expiry arithmetic, and text meant for
  // the terminal of whoever watches the hub.
  node.Send(
      "xap-hbeat\n{\nclass=xap-hbeat.alive\nsource=huge.interval\ninterval=1073741824\n"
      "port=45000\n}\n");
  node.Send(Request("\x1b]0;owned\x07\x1b[2J"));
  node.Send(Request("A1"));
  ASSERT_TRUE(node.WaitFor("device=A1"));
  node.Send(Request("A2"));
  ASSERT_TRUE(node.WaitFor("device=A2")) << "the hub has taken what came before";
  EXPECT_EQ(node.Count("device=A1"), 1u) << "relayed once, not around in a loop";
  EXPECT_EQ(node.Count("not xAP"), 0u);
  EXPECT_EQ(hub.error.find("a.classic.client"), std::string::npos) << hub.error;

  // One sender cannot fill the table with made-up clients.
  QUdpSocket forger;
  for (int i = 0; i < 1000; ++i) {
    std::string fake = "xap-hbeat\n{\nclass=xap-hbeat.alive\nsource=fake." + std::to_string(i) +
                       "\ninterval=60\nport=" + std::to_string(40000 + i) + "\n}\n";
    forger.writeDatagram(fake.data(), qint64(fake.size()), QHostAddress::LocalHost, 3639);
    if (i % 50 == 49) PumpFor(20ms);  // paced, so the kernel keeps them all
  }
  // The marker goes again until it comes back: a hub still busy with the
  // burst may have had no room for it in its socket.
  bool marked = false;
  for (int attempt = 0; attempt < 20 && !marked; ++attempt) {
    node.Send(Request("Z9"));
    marked = node.WaitFor("device=Z9", 1, 500ms);
  }
  ASSERT_TRUE(marked) << "the hub has taken what came before";
  hub.Stop();
  EXPECT_EQ(hub.process.exitCode(), 0);
  std::string printed = hub.process.readAllStandardOutput().toStdString();
  EXPECT_NE(printed.find("device=\\x1B]0;owned\\x07\\x1B[2J"), std::string::npos) << printed;
  EXPECT_EQ(printed.find('\x1b'), std::string::npos);
  EXPECT_NE(hub.error.find("client huge.interval on port 45000 (interval 86400 s) came"),
            std::string::npos)
      << hub.error;
  std::ifstream state(folder.Path() / "run" / "xap-hub" / "clients");
  size_t fakes = 0;
  size_t lines = 0;
  for (std::string line; std::getline(state, line); ++lines) fakes += line.rfind("fake.", 0) == 0;
  EXPECT_EQ(fakes, 4u);
  EXPECT_EQ(lines, 6u) << "the test's node and the long interval are still there";
  EXPECT_EQ(
      fs::status(folder.Path() / "run" / "xap-hub" / "clients").permissions() & fs::perms::all,
      fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(HubPresence, AHubOnOneAddressHearsBroadcasts) {
  StartHub();
  TestNode node;
  node.Register();
  ASSERT_TRUE(hub.Says("client acme.test.node")) << hub.error;
  QUdpSocket classic;  // a classic client broadcasting on its network
  std::string message = Request("B3");
  classic.writeDatagram(message.data(), qint64(message.size()), QHostAddress("127.255.255.255"),
                        3639);
  EXPECT_TRUE(node.WaitFor("device=B3", 1, 5s)) << hub.error;
}

TEST_F(HubPresence, SignalsEndTheHubUnderAFlood) {
  StartHub();
  TestNode node;
  node.Register();
  ASSERT_TRUE(hub.Says("client acme.test.node")) << hub.error;
  QUdpSocket flood;
  std::string message = Request("C1");
  for (int i = 0; i < 20000; ++i) {
    flood.writeDatagram(message.data(), qint64(message.size()), QHostAddress::LocalHost, 3639);
  }
  auto asked = std::chrono::steady_clock::now();
  hub.process.terminate();
  ASSERT_TRUE(hub.process.waitForFinished(3000));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);
  EXPECT_EQ(hub.process.exitCode(), 0);
}

// Sends 65,000-byte datagrams to a port from a thread of its own until told
// to stop, or for 20 s at most.
class Flood {
 public:
  explicit Flood(int port) {
    thread_ = std::thread([this, port] {
      int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(uint16_t(port));
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      std::string text =
          "xap-header\n{\nv=12\nhop=1\nuid=FF00\nclass=flood.x\nsource=a.b.c\n}\nb\n{\n";
      for (int i = 0; text.size() < 64'990; ++i) text += std::to_string(i) + "=v\n";
      text += "}\n";
      auto end = std::chrono::steady_clock::now() + 20s;
      while (!stop_ && std::chrono::steady_clock::now() < end) {
        sendto(socket, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ++sent_;
      }
      close(socket);
    });
  }
  ~Flood() {
    stop_ = true;
    thread_.join();
  }
  long Sent() const { return sent_; }

 private:
  std::atomic<bool> stop_ = false;
  std::atomic<long> sent_ = 0;
  std::thread thread_;
};

// The tools read what is waiting a batch at a time, so a flood keeps
// neither a signal nor their timers waiting: directly on a port of their
// own, and as a node of the hub (the hub played here by the test).
TEST(ToolsUnderAFlood, EndWithinASecondOfSigterm) {
  for (bool viaHub : {false, true}) {
    SCOPED_TRACE(viaHub ? "through the hub" : "on its own port");
    std::optional<testing::UdpListener> hubStandIn;
    QProcess listener;
    listener.setStandardOutputFile(QProcess::nullDevice());  // read, and thrown away
    int port = 0;
    if (viaHub) {
      hubStandIn.emplace(3639);
      ASSERT_EQ(hubStandIn->Port(), 3639);
      listener.start(XAP_TOOL, {"listen"});
      ASSERT_TRUE(hubStandIn->WaitFor(1));
      std::smatch match;
      std::string heartbeat = hubStandIn->Received()[0];
      ASSERT_TRUE(std::regex_search(heartbeat, match, std::regex("port=(\\d+)")));
      port = std::stoi(match[1]);
    } else {
      port = testing::StartListenerOnFreshPort(listener, {});
    }
    ASSERT_GT(port, 0);
    {
      Flood flood(port);
      ASSERT_TRUE(PumpUntil([&] { return flood.Sent() > 2000; }, 10s));
      auto asked = std::chrono::steady_clock::now();
      listener.terminate();
      ASSERT_TRUE(listener.waitForFinished(3000));
      EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    }
    EXPECT_EQ(listener.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(listener.exitCode(), 0);
  }
}

// xap x10: one request through the real hub to the real connector, and
// what became of each device.
struct X10Run {
  int status;
  std::string output;
};

X10Run RunX10(const QStringList& arguments) {
  QProcess tool;
  tool.start(XAP_TOOL, QStringList{"x10"} + arguments);
  EXPECT_TRUE(tool.waitForFinished(20000));
  return {tool.exitCode(), tool.readAllStandardOutput().toStdString()};
}

TEST_F(HubPresence, SendSaysWhetherAHubTookTheDatagram) {
  auto send = [] {
    QProcess tool;
    tool.start(XAP_TOOL, {"send", "--class", "a.b", "blk", "x=1"});
    EXPECT_TRUE(tool.waitForFinished(10000));
    return std::make_pair(tool.exitCode(), tool.readAllStandardError().toStdString());
  };
  EXPECT_EQ(send(), std::make_pair(1, std::string("xap send: no hub on 127.0.0.1:3639\n")));
  StartHub();
  EXPECT_EQ(send(), std::make_pair(0, std::string("xap send: sent to 127.0.0.1:3639\n")));
}

TEST_F(HubPresence, X10ReportsEachDevice) {
  StartHub();
  StartConnector();
  ASSERT_TRUE(hub.Says("client vok.CM17A.")) << hub.error;
  X10Run confirmed = RunX10({"A1,A2", "on"});
  EXPECT_EQ(confirmed.output, "A1 on: sent\nA2 on: sent\n");
  EXPECT_EQ(confirmed.status, 0);
  X10Run dimmed = RunX10({"C3", "DIM", "4"});
  EXPECT_EQ(dimmed.output, "C3 dim: sent\n");
  EXPECT_EQ(dimmed.status, 0);
  X10Run range = RunX10({"b1-B2, A1", "off"});
  EXPECT_EQ(range.output, "B1 off: sent\nB2 off: sent\nA1 off: sent\n");
  EXPECT_EQ(range.status, 0);
  // House commands are off in this connector's settings: refused, in words.
  X10Run refused = RunX10({"A1,A2,B", "all_lights_off"});
  EXPECT_EQ(refused.output,
            "A all_lights_off: refused: house commands are off (set [X10] HouseCommands=1)\n"
            "B all_lights_off: refused: house commands are off (set [X10] HouseCommands=1)\n");
  EXPECT_EQ(refused.status, 1);
}

// A request queued behind another is not given up while the connector
// works through the queue: its news restarts the wait.
TEST_F(HubPresence, X10WaitsForABusyConnector) {
  StartHub();
  connector.Start(XAPVOK_PROGRAM,
                  {"--headless", "--simulate", "--frame-wait", "1500", "--base",
                   QString::fromStdString(folder.String())},
                  environment);
  ASSERT_TRUE(hub.Says("client vok.CM17A.")) << hub.error;
  QProcess first;
  first.start(XAP_TOOL, {"x10", "--timeout", "3", "A1-A4", "on"});
  ASSERT_TRUE(connector.Prints("(A1 on)")) << "the first request is under way";
  X10Run queued = RunX10({"--timeout", "3", "B1", "on"});
  EXPECT_EQ(queued.output, "B1 on: sent\n");
  EXPECT_EQ(queued.status, 0);
  ASSERT_TRUE(first.waitForFinished(20000));
  EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardOutput().toStdString();
}

// Typing mistakes are refused before anything is sent.
TEST(X10Grammar, AWrongDeviceIsRefusedAndNothingIsSent) {
  testing::UdpListener hubStandIn(3639);
  ASSERT_EQ(hubStandIn.Port(), 3639);
  const std::pair<const char*, const char*> cases[] = {
      {"A1e1", "on"}, {"A1.6", "on"}, {"A1x", "on"}, {"A01", "on"}, {"B+3", "on"},
      {"A17", "on"},  {"Q1", "on"},   {"A1,", "on"}, {"A", "on"},   {"A1, Q", "all_lights_on"},
  };
  for (const auto& [devices, command] : cases) {
    SCOPED_TRACE(devices);
    QProcess tool;
    tool.start(XAP_TOOL, {"x10", devices, command});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitCode(), 2);
    std::string piece = std::string(devices) == "A1, Q" ? "Q" : std::string(devices);
    if (piece == "A1,") piece = "";
    EXPECT_EQ(tool.readAllStandardError().toStdString(),
              "xap x10: not a device: '" + piece +
                  "' (a house letter A to P and a unit 1 to 16, like A1, or a range like "
                  "A1-A4)\n");
  }
  // A datagram of the test's own, sent after them, is the first to arrive.
  testing::SendDatagram("marker", "127.0.0.1", 3639);
  ASSERT_TRUE(hubStandIn.WaitFor(1));
  EXPECT_EQ(hubStandIn.Received(), std::vector<std::string>{"marker"});
}

// With no hub, nothing can be sent: the request is refused in words.
TEST_F(HubPresence, X10WithoutAHubIsRefused) {
  QProcess tool;
  tool.start(XAP_TOOL, {"x10", "--timeout", "1", "A1,A2", "on"});
  ASSERT_TRUE(tool.waitForFinished(10000));
  EXPECT_EQ(tool.exitCode(), 1);
  EXPECT_EQ(tool.readAllStandardOutput().toStdString(),
            "A1 on: refused: no hub answers on 127.0.0.1:3639\n"
            "A2 on: refused: no hub answers on 127.0.0.1:3639\n");
  EXPECT_NE(tool.readAllStandardError().toStdString().find(
                "xap x10: no hub answers on 127.0.0.1:3639: A1,A2 on not sent\n"),
            std::string::npos);
}

TEST_F(HubPresence, X10WithoutAnAnswerEndsWithStatusThree) {
  StartHub();
  X10Run alone = RunX10({"--timeout", "1", "A1", "on"});
  EXPECT_EQ(alone.output, "A1 on: no answer\n") << "no connector";
  EXPECT_EQ(alone.status, 3);

  // A connector whose 2 s frame pause outlasts the wait for news.
  connector.Start(XAPVOK_PROGRAM,
                  {"--headless", "--simulate", "--base", QString::fromStdString(folder.String())},
                  environment);
  ASSERT_TRUE(hub.Says("client vok.CM17A.")) << hub.error;
  X10Run busy = RunX10({"--timeout", "1", "B1", "on"});
  EXPECT_EQ(busy.output, "B1 on: no answer\n");
  EXPECT_EQ(busy.status, 3);

  EXPECT_EQ(RunX10({"A1", "on", "3"}).status, 2) << "a COUNT with on";
  std::string many;
  for (int i = 0; i < 257; ++i) many += (i ? ",A" : "A") + std::to_string(i % 16 + 1);
  EXPECT_EQ(RunX10({QString::fromStdString(many), "on"}).status, 2) << "more than 256 devices";
  EXPECT_EQ(RunX10({"A1\ncommand=off", "on"}).status, 2) << "a line break";
}

}  // namespace
}  // namespace vok
