// The MQTT bridge between real parts, in the tests' private network
// namespace: Debian's mosquitto broker on a loopback port, the real hub and
// the real connector (simulated CM17A), and mosquitto's own clients as the
// outside party (Home Assistant, or anyone with an MQTT client).
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/TempFolder.h"
#include "tests/tools/HubRig.h"
#include "xap/ComputerName.h"

namespace vok {
namespace {

using namespace std::chrono_literals;
using testing::PumpFor;
using testing::Started;
using testing::TestNode;
namespace fs = std::filesystem;

class MqttBridge : public testing::HubNetwork {
 protected:
  // The broker on a port of its own: another port when that one is taken.
  void StartBroker(int fixedPort = 0) {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 20; ++attempt) {
      port = fixedPort != 0 ? fixedPort : 20000 + int(random() % 9000);
      std::string conf = (folder.Path() / "mosquitto.conf").string();
      // Run as whoever runs the test: as root it would drop to a user of
      // its own, which a private namespace cannot become.
      std::ofstream(conf) << "user " << getpwuid(geteuid())->pw_name << "\nlistener " << port
                          << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                          << "log_dest stderr\n";
      broker.Start(MOSQUITTO, {"-c", QString::fromStdString(conf)}, environment);
      if (broker.Says("running", 5s)) return;
      broker.Stop();
      if (fixedPort != 0) PumpFor(500ms);
    }
    FAIL() << "no broker started: " << broker.error;
  }
  void StartNetwork() {
    StartHub();
    StartConnector();
    ASSERT_TRUE(hub.Says("client vok.CM17A.")) << hub.error;
  }
  void StartBridge(const QString& units) {
    bridge.Start(XAP_TOOL,
                 {"mqtt", "--broker", "127.0.0.1:" + QString::number(port), "--x10", units},
                 environment);
    ASSERT_TRUE(bridge.Says("connected to 127.0.0.1")) << bridge.error;
    ASSERT_TRUE(hub.Says("client vok.xap-mqtt.")) << hub.error;
  }
  // Everything the broker carries from now on (and what it retains), one
  // "topic payload" line each.
  void Watch() {
    watcher.Start(MOSQUITTO_SUB, {"-h", "127.0.0.1", "-p", QString::number(port), "-v", "-t", "#"},
                  environment);
  }
  void Publish(const std::string& topic, const std::string& payload) {
    ASSERT_EQ(QProcess::execute(MOSQUITTO_PUB, {"-h", "127.0.0.1", "-p", QString::number(port),
                                                "-t", QString::fromStdString(topic), "-m",
                                                QString::fromStdString(payload)}),
              0);
  }
  std::string Node() const {
    std::string node = "xap_cm17a_";
    for (char c : ReadComputerName()) node += char(std::tolower(static_cast<unsigned char>(c)));
    return node;
  }

  int port = 0;
  Started broker, bridge, watcher;
};

TEST_F(MqttBridge, DiscoversEachUnitAndSwitchesItFromMqtt) {
  StartBroker();
  StartNetwork();
  StartBridge("A1-A2");
  Watch();
  std::string discovery = "homeassistant/light/" + Node() + "/";
  ASSERT_TRUE(watcher.Prints(discovery + "a1/config {")) << watcher.output;
  ASSERT_TRUE(watcher.Prints(discovery + "a2/config {")) << watcher.output;
  ASSERT_TRUE(watcher.Prints("homeassistant/button/" + Node() + "/a2_bright/config {"));
  // Each unit a device of its own, reached through the connector's.
  EXPECT_NE(watcher.output.find(
                "\"identifiers\":[\"" + Node() +
                "_a1\"],\"manufacturer\":\"X10\","
                "\"model\":\"X10 module\",\"name\":\"X10 A1\",\"via_device\":\"vok.CM17A."),
            std::string::npos)
      << watcher.output;
  EXPECT_NE(watcher.output.find("\"origin\":{\"name\":\"xapvokCM17A\",\"sw_version\":\""),
            std::string::npos);
  ASSERT_TRUE(watcher.Prints("xap/status online"));

  Publish("xap/x10/A1/set", "ON");
  EXPECT_TRUE(connector.Prints("D5 AA 60 00 AD")) << connector.output;
  EXPECT_TRUE(watcher.Prints("xap/x10/A1/state ON")) << watcher.output;
  // The connector's event itself, as JSON under its source and class.
  EXPECT_TRUE(
      watcher.Prints("/xAP-x10.Event {\"blocks\":[{\"items\":[[\"Event\",\"on\"],"
                     "[\"Device\",\"A1\"]]"))
      << watcher.output;
  EXPECT_TRUE(watcher.Prints("/heartbeat online")) << watcher.output;

  Publish("xap/x10/A2/dim", "PRESS");
  EXPECT_TRUE(connector.Prints("D5 AA 60 98 AD")) << connector.output;
  Publish("xap/x10/C9/set", "ON");
  EXPECT_TRUE(watcher.Prints("xap/error refused on xap/x10/C9/set")) << watcher.output;

  // Stopped, it leaves its units unavailable.
  bridge.Stop();
  EXPECT_EQ(bridge.process.exitCode(), 0);
  EXPECT_TRUE(watcher.Prints("xap/status offline")) << watcher.output;
}

TEST_F(MqttBridge, SendsJsonAsXapAndRefusesWhatCannotBeSent) {
  StartBroker();
  StartNetwork();
  StartBridge("A1");
  TestNode node;
  node.Register();
  ASSERT_TRUE(hub.Says("client acme.test.node")) << hub.error;
  Watch();
  ASSERT_TRUE(watcher.Prints("xap/status online"));

  Publish(
      "xap/send",
      R"({"header":{"class":"Acme.Say","target":"acme.*"},"blocks":[{"name":"Say","items":[["text","hello"]]}]})");
  ASSERT_TRUE(node.WaitFor("class=Acme.Say"));
  EXPECT_TRUE(node.WaitFor("text=hello"));
  EXPECT_TRUE(node.WaitFor("source=vok.xap-mqtt."));

  Publish("xap/send", "{oops");
  EXPECT_TRUE(watcher.Prints("xap/error refused on xap/send: not a JSON object"));
  Publish("xap/send", R"({"header":{"class":"Acme.Say\r\nclass=Forged"},"blocks":[]})");
  EXPECT_TRUE(watcher.Prints("xap/error refused on xap/send: a text holds CR, LF or NUL"));
  EXPECT_TRUE(bridge.Says("refused on xap/send")) << "said on standard error too";
  // Whatever the bridge made of those, it sent before this marker.
  Publish(
      "xap/send",
      R"({"header":{"class":"Acme.Say","target":"acme.*"},"blocks":[{"name":"Say","items":[["text","marker"]]}]})");
  ASSERT_TRUE(node.WaitFor("text=marker"));
  EXPECT_EQ(node.Count("Forged"), 0u);
  EXPECT_EQ(node.Count("class=Acme.Say"), 2u);
}

// A unit's state is what the connector reported, never what was asked: a
// command the connector never carried out changes nothing, and a unit
// switched by another node of the xAP network changes too. The bridge's
// last will says it is gone when it is killed.
TEST_F(MqttBridge, AUnitsStateFollowsTheConnectorsEventsOnly) {
  StartBroker();
  StartNetwork();
  StartBridge("A1-A2");
  TestNode node;
  node.Register();
  ASSERT_TRUE(hub.Says("client acme.test.node")) << hub.error;
  Watch();
  ASSERT_TRUE(watcher.Prints("xap/status online"));

  // Switched from the xAP side.
  node.Send(
      "xap-header\n{\nv=12\nhop=1\nuid=FF00\nclass=xAP-X10.request\nsource=acme.test.node\n"
      "target=vok.CM17A.*\n}\nxAP-X10.request\n{\ndevice=A2\ncommand=on\n}\n");
  EXPECT_TRUE(watcher.Prints("xap/x10/A2/state ON")) << watcher.output;

  // With the connector gone, a command goes out and nothing answers it.
  connector.Stop();
  Publish("xap/x10/A1/set", "ON");
  ASSERT_TRUE(node.WaitFor("device=A1")) << "the bridge sent the request";
  // A marker through the bridge: what it published before, the broker has
  // passed on before this.
  node.Send(
      "xap-header\n{\nv=12\nhop=1\nuid=FF00\nclass=Acme.Marker\nsource=acme.test.node\n}\n"
      "Marker\n{\nn=1\n}\n");
  ASSERT_TRUE(watcher.Prints("/Acme.Marker {")) << watcher.output;
  EXPECT_EQ(watcher.output.find("\nxap/x10/A1/state "), std::string::npos) << watcher.output;

  bridge.process.kill();
  EXPECT_TRUE(watcher.Prints("xap/status offline")) << "the last will: " << watcher.output;
}

TEST_F(MqttBridge, SurvivesABrokerRestartAndRemovesADroppedUnit) {
  StartBroker();
  StartNetwork();
  StartBridge("A1-A2");
  Watch();
  Publish("xap/x10/A1/set", "ON");
  ASSERT_TRUE(watcher.Prints("xap/x10/A1/state ON")) << watcher.output;
  watcher.Stop();
  broker.Stop();
  ASSERT_TRUE(bridge.Says("away")) << bridge.error;
  // Switched from the xAP side while the broker is away: learnt all the same.
  TestNode node;
  node.Register();
  ASSERT_TRUE(hub.Says("client acme.test.node")) << hub.error;
  node.Send(
      "xap-header\n{\nv=12\nhop=1\nuid=FF00\nclass=xAP-X10.request\nsource=acme.test.node\n"
      "target=vok.CM17A.*\n}\nxAP-X10.request\n{\ndevice=A2\ncommand=on\n}\n");
  ASSERT_TRUE(node.WaitFor("Device=A2\n"));
  StartBroker(port);
  bridge.error.clear();
  ASSERT_TRUE(bridge.Says("connected to 127.0.0.1", 40s)) << bridge.error;
  Watch();
  ASSERT_TRUE(watcher.Prints("homeassistant/light/" + Node() + "/a2/config {"))
      << "discovery published again to the new broker";
  // The broker kept nothing: the bridge publishes the states it knows.
  EXPECT_TRUE(watcher.Prints("xap/x10/A1/state ON")) << watcher.output;
  EXPECT_TRUE(watcher.Prints("xap/x10/A2/state ON")) << watcher.output;
  Publish("xap/x10/A1/set", "OFF");
  EXPECT_TRUE(watcher.Prints("xap/x10/A1/state OFF")) << watcher.output;

  // Started again without A2: its entities go.
  bridge.Stop();
  StartBridge("A1");
  // mosquitto_sub shows an empty (removing) retained message as "(null)".
  EXPECT_TRUE(watcher.Prints("homeassistant/light/" + Node() + "/a2/config (null)"))
      << watcher.output;
  EXPECT_TRUE(watcher.Prints("homeassistant/button/" + Node() + "/a2_dim/config (null)"));
  EXPECT_TRUE(watcher.Prints("xap/x10/A2/state (null)")) << "and its state";
  EXPECT_EQ(watcher.output.find("/a1/config (null)"), std::string::npos) << "A1 stays";
}

// The bridge follows its hub: when the hub says goodbye a command is refused
// in words, and when a hub comes back the bridge registers again.
TEST_F(MqttBridge, ACommandWithoutAHubIsRefusedAndTheBridgeComesBack) {
  StartBroker();
  StartNetwork();
  StartBridge("A1");
  Watch();
  ASSERT_TRUE(watcher.Prints("xap/status online"));
  hub.Stop();
  ASSERT_TRUE(bridge.Says("xap mqtt: the hub said goodbye")) << bridge.error;
  Publish("xap/x10/A1/set", "ON");
  EXPECT_TRUE(watcher.Prints(
      "xap/error no hub answers on 127.0.0.1:3639: the command on xap/x10/A1/set not sent"))
      << watcher.output;
  bridge.error.clear();
  StartHub();
  ASSERT_TRUE(bridge.Says("xap mqtt: registered with the hub", 15s)) << bridge.error;
  Publish("xap/x10/A1/set", "ON");
  EXPECT_TRUE(connector.Prints("D5 AA 60 00 AD")) << connector.output;
}

// The bridge is shown by xap/status alone: its own heartbeat topic, left
// retained by an earlier version, is cleared, and never set again.
TEST_F(MqttBridge, HasNoHeartbeatTopicOfItsOwn) {
  StartBroker();
  StartNetwork();
  std::string own = "xap/vok.xap-mqtt." + ReadComputerName() + "/heartbeat";
  ASSERT_EQ(QProcess::execute(MOSQUITTO_PUB, {"-h", "127.0.0.1", "-p", QString::number(port), "-r",
                                              "-t", QString::fromStdString(own), "-m", "online"}),
            0);
  Watch();
  ASSERT_TRUE(watcher.Prints(own + " online")) << "the earlier version's";
  StartBridge("A1");
  EXPECT_TRUE(watcher.Prints(own + " (null)")) << watcher.output;
  Publish("xap/x10/A1/set", "ON");  // its own request comes back through the hub
  ASSERT_TRUE(watcher.Prints("xap/x10/A1/state ON")) << watcher.output;
  size_t cleared = watcher.output.find(own + " (null)");
  EXPECT_EQ(watcher.output.find(own + " online", cleared), std::string::npos) << watcher.output;
}

// A retained "online" of a connector that stopped while the bridge was
// down is not trusted: nothing heard of it within 10 s of the bridge's echo
// query, it is offline; a running connector answers and is online.
TEST_F(MqttBridge, ARetainedOnlineIsCheckedAtStart) {
  StartBroker();
  StartHub();
  std::string topic = "xap/vok.CM17A." + ReadComputerName() + "/heartbeat";
  ASSERT_EQ(QProcess::execute(MOSQUITTO_PUB, {"-h", "127.0.0.1", "-p", QString::number(port), "-r",
                                              "-t", QString::fromStdString(topic), "-m", "online"}),
            0);
  Watch();
  ASSERT_TRUE(watcher.Prints(topic + " online"));
  auto started = std::chrono::steady_clock::now();
  StartBridge("A1");
  ASSERT_TRUE(watcher.Prints(topic + " offline", 15s)) << watcher.output;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 12s);

  bridge.Stop();
  watcher.output.clear();
  StartConnector();
  StartBridge("A1");
  EXPECT_TRUE(watcher.Prints(topic + " online", 5s)) << "the echo answered: " << watcher.output;
}

// An appliance module is a switch: no light (so "turn off all lights"
// leaves it alone) and no dim buttons; a unit that was a light before has
// its old configs cleared.
TEST_F(MqttBridge, AnApplianceIsASwitch) {
  StartBroker();
  StartNetwork();
  StartBridge("A1-A2");
  Watch();
  std::string light = "homeassistant/light/" + Node() + "/a2/config";
  ASSERT_TRUE(watcher.Prints(light + " {"));
  bridge.Stop();
  bridge.Start(XAP_TOOL,
               {"mqtt", "--broker", "127.0.0.1:" + QString::number(port), "--x10", "A1-A2",
                "--switches", "A2"},
               environment);
  ASSERT_TRUE(watcher.Prints("homeassistant/switch/" + Node() + "/a2/config {")) << watcher.output;
  EXPECT_TRUE(watcher.Prints(light + " (null)")) << watcher.output;
  EXPECT_TRUE(watcher.Prints("homeassistant/button/" + Node() + "/a2_dim/config (null)"));
  Publish("xap/x10/A2/set", "ON");
  EXPECT_TRUE(watcher.Prints("xap/x10/A2/state ON")) << watcher.output;
  EXPECT_EQ(watcher.output.find("/a1/config (null)"), std::string::npos) << "A1 stays a light";

  QProcess wrong;
  wrong.start(XAP_TOOL, {"mqtt", "--broker", "127.0.0.1:1", "--x10", "A1", "--switches", "B1"});
  ASSERT_TRUE(wrong.waitForFinished(10000));
  EXPECT_EQ(wrong.exitCode(), 2);
  EXPECT_NE(wrong.readAllStandardError().toStdString().find(
                "switch B1 is not one of the X10 units (--x10)"),
            std::string::npos);
}

// Home Assistant restarted (its birth message): every discovery config and
// every known state again, retained.
TEST_F(MqttBridge, HomeAssistantsBirthBringsDiscoveryAndStatesAgain) {
  StartBroker();
  StartNetwork();
  StartBridge("A1");
  Watch();
  Publish("xap/x10/A1/set", "ON");
  ASSERT_TRUE(watcher.Prints("xap/x10/A1/state ON")) << watcher.output;
  watcher.Stop();
  watcher.output.clear();
  Watch();  // sees the retained ones first
  ASSERT_TRUE(watcher.Prints("xap/x10/A1/state ON"));
  ASSERT_TRUE(watcher.Prints("homeassistant/light/" + Node() + "/a1/config {"));
  watcher.output.clear();
  Publish("homeassistant/status", "online");
  EXPECT_TRUE(watcher.Prints("homeassistant/light/" + Node() + "/a1/config {", 10s))
      << watcher.output;
  EXPECT_TRUE(watcher.Prints("xap/x10/A1/state ON", 10s)) << watcher.output;
}

// A command the connector never reports is said after 30 s of silence.
TEST_F(MqttBridge, ACommandWithoutNewsIsSaidAfter30Seconds) {
  StartBroker();
  StartNetwork();
  StartBridge("A1-A2");
  Watch();
  ASSERT_TRUE(watcher.Prints("xap/status online"));
  Publish("xap/x10/A2/set", "ON");
  ASSERT_TRUE(watcher.Prints("xap/x10/A2/state ON")) << "reported: no news line for it";
  connector.process.kill();
  connector.process.waitForFinished(5000);
  auto sent = std::chrono::steady_clock::now();
  Publish("xap/x10/A1/dim", "PRESS");
  ASSERT_TRUE(watcher.Prints(
      "xap/error no news from vok.CM17A." + ReadComputerName() + " about A1 dim", 40s))
      << watcher.output;
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 29s);
  EXPECT_EQ(watcher.output.find("about A2 on"), std::string::npos) << watcher.output;
}

// A connector that crashed is offline 150 s after it was last heard, not
// after twice the 600 s its heartbeat announces.
TEST_F(MqttBridge, ACrashedConnectorIsOfflineWithin150Seconds) {
  StartBroker();
  StartNetwork();
  StartBridge("A1");
  Watch();
  std::string topic = "xap/vok.CM17A." + ReadComputerName() + "/heartbeat";
  ASSERT_TRUE(watcher.Prints(topic + " online")) << watcher.output;
  connector.process.kill();
  auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(watcher.Prints(topic + " offline", 160s)) << watcher.output;
  EXPECT_GE(std::chrono::steady_clock::now() - killed, 140s) << "not before its silence";
}

// Made-up sources cannot grow the bridge without bound: it tracks 256
// nodes, says how many it left out, and still tracks a connector.
TEST_F(MqttBridge, TracksABoundedTableOfNodesAndAlwaysTheConnector) {
  StartBroker();
  StartHub();
  StartBridge("A1");
  Watch();
  ASSERT_TRUE(watcher.Prints("xap/status online"));
  TestNode node;
  for (int i = 0; i < 300; ++i) {
    node.Send("xap-hbeat\n{\nv=12\nhop=1\nuid=FF00\nclass=xap-hbeat.alive\nsource=acme.flood." +
              std::to_string(i) + "\ninterval=60\nport=" + std::to_string(41000 + i) + "\n}\n");
    if (i % 50 == 49) PumpFor(std::chrono::milliseconds(20));  // paced, so the hub keeps them all
  }
  node.Send(
      "xap-header\n{\nv=12\nhop=1\nuid=FF00\nclass=Acme.Marker\nsource=acme.marker.x\n}\n"
      "M\n{\nn=1\n}\n");
  ASSERT_TRUE(watcher.Prints("/Acme.Marker {")) << "everything before it is through";
  size_t tracked = 0;
  for (size_t at = watcher.output.find("/heartbeat online"); at != std::string::npos;
       at = watcher.output.find("/heartbeat online", at + 1)) {
    ++tracked;
  }
  EXPECT_LE(tracked, 256u);
  EXPECT_GE(tracked, 250u);
  EXPECT_TRUE(bridge.Says(" nodes not tracked (table full)")) << bridge.error;
  StartConnector();
  EXPECT_TRUE(watcher.Prints("xap/vok.CM17A." + ReadComputerName() + "/heartbeat online", 15s))
      << "a connector is tracked all the same";
}

// Two bridges on one computer each keep their connection: a broker drops
// the older of two connections with one client ID.
TEST_F(MqttBridge, TwoBridgesDoNotTakeEachOthersConnection) {
  StartBroker();
  StartNetwork();
  StartBridge("A1");
  testing::Started second;
  second.Start(XAP_TOOL, {"mqtt", "--broker", "127.0.0.1:" + QString::number(port), "--x10", "A2"},
               environment);
  ASSERT_TRUE(second.Says("connected to 127.0.0.1")) << second.error;
  // A command through the broker after that: a connection taken from the
  // first bridge would have been noticed by then.
  Watch();
  Publish("xap/x10/A2/set", "ON");
  ASSERT_TRUE(watcher.Prints("xap/x10/A2/state ON")) << watcher.output;
  bridge.Says("(read)", 10ms);
  // "broker <host>:<port> away (<reason>); trying again" is a lost connection.
  EXPECT_EQ(bridge.error.find("; trying again"), std::string::npos) << bridge.error;
  EXPECT_EQ(second.error.find("; trying again"), std::string::npos) << second.error;
}

TEST(MqttBridgeOptions, RefusesWildcardsInItsPrefixes) {
  for (const char* prefix : {"xap/+", "a#", "x\ny"}) {
    QProcess tool;
    tool.start(XAP_TOOL, {"mqtt", "--prefix", prefix});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitCode(), 2) << prefix;
    EXPECT_TRUE(tool.readAllStandardError().contains("a prefix may not"));
  }
  QProcess tool;
  tool.start(XAP_TOOL, {"mqtt", "--x10", "Q1"});
  ASSERT_TRUE(tool.waitForFinished(10000));
  EXPECT_EQ(tool.exitCode(), 2);
}

TEST(MqttBridgeOptions, ReadsItsSettingsFileAndLetsOptionsOverrideIt) {
  testing::TempFolder folder;
  std::string conf = (folder.Path() / "xap-mqtt.conf").string();
  std::ofstream(conf) << "[MQTT]\r\nBroker=127.0.0.1:1\r\nPrefix=home/x+\r\nX10=A1-A2\r\n";
  auto run = [&](QStringList arguments) {
    QProcess tool;
    tool.start(XAP_TOOL, QStringList{"mqtt"} + arguments);
    EXPECT_TRUE(tool.waitForFinished(10000));
    return std::make_pair(tool.exitCode(), tool.readAllStandardError().toStdString());
  };
  auto [status, error] = run({"--config", QString::fromStdString(conf)});
  EXPECT_EQ(status, 2) << "the file's prefix is refused";
  EXPECT_NE(error.find("'home/x+'"), std::string::npos) << error;
  std::tie(status, error) =
      run({"--config", QString::fromStdString(conf), "--prefix", "home/xap", "--x10", "Z1"});
  EXPECT_EQ(status, 2);
  EXPECT_NE(error.find("xap mqtt: not a device: 'Z1' (a house letter A to P and a unit 1 to 16, "
                       "like A1, or a range like A1-A4)"),
            std::string::npos)
      << "the options win: " << error;
  std::tie(status, error) = run({"--config", (folder.Path() / "missing.conf").c_str()});
  EXPECT_EQ(status, 2);
  EXPECT_NE(error.find("no settings file"), std::string::npos) << error;
}

}  // namespace
}  // namespace vok
