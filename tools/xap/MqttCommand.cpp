// xap mqtt: a bridge between the xAP network and an MQTT broker, with Home
// Assistant discovery of the connector's X10 units.
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "support/IniTool.h"
#include "support/TextCase.h"
#include "support/TextEscape.h"
#include "tools/xap/HubClient.h"
#include "tools/xap/MqttClient.h"
#include "tools/xap/MqttTranslate.h"
#include "tools/xap/SendCommand.h"
#include "tools/xap/ToolArguments.h"
#include "tools/xap/ToolCommands.h"
#include "xap/ComputerName.h"
#include "xap/HeartbeatInfo.h"
#include "xap/XapGlobal.h"
#include "xap/XapMessage.h"

#ifndef VOK_VERSION
#define VOK_VERSION "0"
#endif

namespace vok {

const char kMqttUsage[] =
    "usage: xap mqtt [--config FILE] [--broker HOST[:PORT]] [--username U]\n"
    "                [--password-file F] [--cafile F] [--prefix P]\n"
    "                [--discovery-prefix P] [--x10 LIST] [--switches LIST]\n"
    "\n"
    "Bridges the xAP network (through the hub on this computer) and an MQTT\n"
    "broker. Every xAP message heard is published as JSON to PREFIX/SOURCE/CLASS,\n"
    "heartbeats as online/offline to PREFIX/SOURCE/heartbeat (retained); a JSON\n"
    "message on PREFIX/send is sent on the xAP network; refusals and failures go\n"
    "to PREFIX/error. Each X10 unit of --x10 appears in Home Assistant as a light\n"
    "with dim and bright buttons (or as a switch), switched through the CM17A\n"
    "connector.\n"
    "\n"
    "  --config FILE          settings from an INI file: [MQTT] Broker, Username,\n"
    "                         PasswordFile, CAFile, Prefix, DiscoveryPrefix, X10,\n"
    "                         Switches;\n"
    "                         options given here override them\n"
    "  --broker HOST[:PORT]   the broker (default localhost:1883, 8883 with TLS)\n"
    "  --username U           log in as U\n"
    "  --password-file F      the password, on the first line of F\n"
    "  --cafile F             TLS, trusting the certificates in F\n"
    "  --prefix P             the bridge's topics (default xap)\n"
    "  --discovery-prefix P   Home Assistant's discovery topics (default\n"
    "                         homeassistant)\n"
    "  --x10 LIST             X10 units such as A1-A4,B7\n"
    "  --switches LIST        those of them that are appliance modules: switches,\n"
    "                         not lights, with no dim buttons\n"
    "\n"
    "Exit status: 0 after SIGINT or SIGTERM, 1 when it cannot start, 2 bad usage.\n";

namespace {

struct MqttSettings {
  std::string broker = "localhost";
  std::string username;
  std::string passwordFile;
  std::string caFile;
  std::string prefix = "xap";
  std::string discoveryPrefix = "homeassistant";
  std::string x10;
  std::string switches;  // units that are appliances, not lamps
  std::string error;
};

// The settings file's [MQTT] values, then the command line's over them.
MqttSettings ReadSettings(const std::vector<std::string>& arguments) {
  MqttSettings settings;
  ToolArguments parsed =
      ParseToolArguments(arguments,
                         {"--config", "--broker", "--username", "--password-file", "--cafile",
                          "--prefix", "--discovery-prefix", "--x10", "--switches"},
                         {});
  settings.error = parsed.error;
  if (settings.error.empty() && !parsed.positional.empty()) {
    settings.error = "unexpected '" + EscapeForTerminal(parsed.positional[0]) + "'";
  }
  if (!settings.error.empty()) return settings;
  struct Field {
    const char* option;
    const char* key;
    std::string* value;
  };
  const Field fields[] = {{"--broker", "Broker", &settings.broker},
                          {"--username", "Username", &settings.username},
                          {"--password-file", "PasswordFile", &settings.passwordFile},
                          {"--cafile", "CAFile", &settings.caFile},
                          {"--prefix", "Prefix", &settings.prefix},
                          {"--discovery-prefix", "DiscoveryPrefix", &settings.discoveryPrefix},
                          {"--x10", "X10", &settings.x10},
                          {"--switches", "Switches", &settings.switches}};
  if (parsed.Has("--config")) {
    std::string path = parsed.Get("--config");
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
      settings.error = "no settings file " + EscapeForTerminal(path);
      return settings;
    }
    XapGlobal reports;
    IniTool ini(reports);
    try {
      ini.Load(path);
    } catch (const std::exception& failure) {
      settings.error = failure.what();
      return settings;
    }
    for (const Field& field : fields) *field.value = ini.Read("MQTT", field.key, *field.value);
  }
  for (const Field& field : fields) *field.value = parsed.Get(field.option, *field.value);
  for (const std::string* prefix : {&settings.prefix, &settings.discoveryPrefix}) {
    if (!ValidTopicPrefix(*prefix)) {
      settings.error = "a prefix may not be empty or hold +, # or a control character: '" +
                       EscapeForTerminal(*prefix) + "'";
    }
  }
  return settings;
}

void Report(const char* text) {
  std::fprintf(stderr, "xap mqtt: %s\n", text);
}

}  // namespace

int RunMqtt(const std::vector<std::string>& arguments) {
  MqttSettings settings = ReadSettings(arguments);
  UnitList units = ParseUnitList(settings.x10);
  if (settings.error.empty()) settings.error = units.error;
  UnitList switches = ParseUnitList(settings.switches);
  if (settings.error.empty()) settings.error = switches.error;
  for (const std::string& unit : switches.units) {
    if (settings.error.empty() &&
        std::find(units.units.begin(), units.units.end(), unit) == units.units.end()) {
      settings.error = "switch " + unit + " is not one of the X10 units (--x10)";
    }
  }
  MqttConnection connection;
  connection.port = settings.caFile.empty() ? 1883 : 8883;
  if (settings.error.empty() && !settings.broker.empty()) {
    if (settings.broker.find(':') == std::string::npos) {
      connection.host = settings.broker;
    } else if (!SplitHostPort(settings.broker, connection.host, connection.port)) {
      settings.error =
          "--broker takes HOST or HOST:PORT, not '" + EscapeForTerminal(settings.broker) + "'";
    }
  }
  if (!settings.error.empty()) {
    std::fprintf(stderr, "xap mqtt: %s (see xap mqtt --help)\n", settings.error.c_str());
    return 2;
  }
  if (!settings.passwordFile.empty()) {
    // An empty file is no password (the service always passes one).
    std::ifstream file(settings.passwordFile);
    if (!file || (!std::getline(file, connection.password) && !file.eof())) {
      std::fprintf(stderr, "xap mqtt: cannot read the password file %s\n",
                   EscapeForTerminal(settings.passwordFile).c_str());
      return 1;
    }
    if (connection.password.ends_with('\r')) connection.password.pop_back();
  }
  connection.username = settings.username;
  connection.caFile = settings.caFile;

  std::string computer = ReadComputerName();
  std::string source = "vok.xap-mqtt." + computer;
  std::string uid = "FF00A300";
  const std::string& prefix = settings.prefix;
  DiscoverySetup discovery{prefix,      settings.discoveryPrefix,
                           computer,    "vok.CM17A." + computer,
                           VOK_VERSION, switches.units};
  // One client ID per process: a broker drops the older of two connections
  // with one ID, and two bridges would take it from each other for ever.
  connection.clientId = source + "-" + std::to_string(getpid());
  connection.willTopic = prefix + "/status";
  connection.willPayload = "offline";

  MqttClient broker(connection);
  HubClient hub("mqtt", source, uid, "127.0.0.1", 3639);
  // A failure is said on standard error and, when the broker is there, on
  // PREFIX/error; nothing is dropped without a word.
  auto fail = [&](const std::string& text) {
    Report(EscapeForTerminal(text).c_str());
    broker.Publish(prefix + "/error", text, false);
  };
  long unpublished = 0;
  auto publish = [&](const std::string& topic, const std::string& payload, bool retain) {
    if (!broker.Publish(topic, payload, retain)) ++unpublished;
  };

  // Heartbeats: online when heard, offline on a stopped one or after the
  // silence its kind is allowed (AllowedSilence). The table is bounded: a
  // network of made-up sources must not grow the bridge, nor the broker's
  // retained topics. A node offline for 10 minutes is forgotten, and its
  // topic with it.
  struct Node {
    std::string topic;
    std::chrono::steady_clock::time_point due;
    std::chrono::steady_clock::time_point offlineSince;
    std::chrono::seconds interval{60};  // as its last heartbeat said
    bool online = false;
  };
  constexpr size_t kTrackedNodes = 256;
  constexpr std::chrono::minutes kForgotten{10};
  const std::string connectors = "vok.CM17A.*";
  std::map<std::string, Node> nodes;
  long untracked = 0;
  std::optional<std::chrono::steady_clock::time_point> lastUntrackedReport;
  auto reportUntracked = [&](std::chrono::steady_clock::time_point now) {
    if (untracked == 0 ||
        (lastUntrackedReport && now - *lastUntrackedReport < std::chrono::minutes(1)))
      return;
    Report((std::to_string(untracked) + " nodes not tracked (table full)").c_str());
    lastUntrackedReport = now;
    untracked = 0;
  };
  // The node of a source, or none when the table is full (the connectors'
  // nodes are always tracked).
  auto nodeOf = [&](const std::string& name, std::chrono::steady_clock::time_point now) -> Node* {
    if (auto known = nodes.find(name); known != nodes.end()) return &known->second;
    if (nodes.size() >= kTrackedNodes && !XapMessage::CompareAddress(connectors, name)) {
      ++untracked;
      reportUntracked(now);
      return nullptr;
    }
    Node& node = nodes[name];
    node.topic = prefix + "/" + TopicPart(name) + "/heartbeat";
    return &node;
  };
  auto setOnline = [&](Node& node, bool online, std::chrono::steady_clock::time_point now) {
    if (!online && node.online) node.offlineSince = now;
    node.online = online;
  };
  QTimer silence;
  silence.setInterval(std::chrono::seconds(1));
  QObject::connect(&silence, &QTimer::timeout, [&] {
    auto now = std::chrono::steady_clock::now();
    for (auto it = nodes.begin(); it != nodes.end();) {
      Node& node = it->second;
      if (node.online && now > node.due) {
        setOnline(node, false, now);
        publish(node.topic, "offline", true);
      }
      if (!node.online && now - node.offlineSince > kForgotten) {
        publish(node.topic, "", true);
        it = nodes.erase(it);
      } else {
        ++it;
      }
    }
    reportUntracked(now);
  });
  silence.start();

  // A command whose frame is never reported is said on PREFIX/error after
  // 30 s without any message from the connector; any message restarts the
  // wait (a connector at work on a queue is busy, not gone).
  struct Awaited {
    std::string unit;
    std::string what;  // "A1 on", "A1 dim"
  };
  std::vector<Awaited> awaited;
  QTimer news;
  news.setSingleShot(true);
  QObject::connect(&news, &QTimer::timeout, [&] {
    for (const Awaited& command : awaited) {
      fail("no news from " + discovery.connectorSource + " about " + command.what);
    }
    awaited.clear();
  });
  auto awaitNews = [&](const std::string& topic, const std::string& payload) {
    // PREFIX/x10/<unit>/<set|dim|bright>
    std::string rest = topic.substr(prefix.size() + 5);
    std::string unit = rest.substr(0, rest.find('/'));
    std::string action = rest.substr(rest.find('/') + 1);
    awaited.push_back({unit, unit + " " + (action == "set" ? ToLowerAscii(payload) : action)});
    if (!news.isActive()) news.start(std::chrono::seconds(30));
  };
  auto heardConnector = [&](const std::string& text) {
    if (awaited.empty()) return;
    news.start(std::chrono::seconds(30));
    XapMessage message;
    message.FromXap(text);
    std::string about = message.GetItem("xAP-x10.Event", "Device");
    if (about == kUnknown) {
      // A refusal names its device after the operation.
      std::string data = message.GetItem("Event.Log", "Data");
      about = data.substr(data.find(' ') + 1);
      about = about.substr(0, about.find(' '));
    }
    auto done = std::find_if(awaited.begin(), awaited.end(), [&](const Awaited& command) {
      return EqualsIgnoringCase(command.unit, about);
    });
    if (done != awaited.end()) awaited.erase(done);
    if (awaited.empty()) news.stop();
  };

  std::map<std::string, std::string> states;  // each unit's last reported state
  auto publishDiscoveryAndStates = [&] {
    for (const std::string& unit : units.units) {
      for (const Publication& config : DiscoveryFor(discovery, unit)) {
        broker.Publish(config.topic, config.payload, true);
      }
    }
    for (const auto& [unit, state] : states) {
      broker.Publish(prefix + "/x10/" + unit + "/state", state, true);
    }
  };

  hub.OnDatagram = [&](const QNetworkDatagram& datagram) {
    std::string text = datagram.data().toStdString();
    auto now = std::chrono::steady_clock::now();
    if (std::optional<HeartbeatInfo> heartbeat = ParseHeartbeat(text)) {
      // The bridge is shown by PREFIX/status alone.
      if (EqualsIgnoringCase(heartbeat->source, source)) return;
      if (XapMessage::CompareAddress(connectors, heartbeat->source) && !awaited.empty()) {
        news.start(std::chrono::seconds(30));
      }
      Node* node = nodeOf(heartbeat->source, now);
      if (node == nullptr) return;
      bool alive = heartbeat->xapClass != "xap-hbeat.stopped";
      node->interval = std::chrono::seconds(heartbeat->intervalSeconds);
      node->due = now + AllowedSilence(heartbeat->source, heartbeat->intervalSeconds, connectors);
      if (alive != node->online || alive) publish(node->topic, alive ? "online" : "offline", true);
      setOnline(*node, alive, now);
      return;
    }
    std::optional<XapJson> json = XapToJson(text);
    if (!json) return;
    // Any message proves its node alive, and keeps it so: a bridge started
    // between two of a node's heartbeats need not wait a minute to call it
    // online, and a connector busy sending frames stays online.
    if (XapMessage::CompareAddress(connectors, json->source)) heardConnector(text);
    if (Node* node =
            EqualsIgnoringCase(json->source, source) ? nullptr : nodeOf(json->source, now)) {
      node->due = now + AllowedSilence(json->source, int(node->interval.count()), connectors);
      if (!node->online) {
        setOnline(*node, true, now);
        publish(node->topic, "online", true);
      }
    }
    publish(prefix + "/" + TopicPart(json->source) + "/" + TopicPart(json->xapClass), json->json,
            false);
    if (std::optional<UnitState> state = StateOfEvent(text, connectors, units.units)) {
      // Kept, for a broker that lost it (no persistence) and for Home
      // Assistant's birth: learnt while the broker was away too.
      states[state->unit] = state->state;
      publish(prefix + "/x10/" + state->unit + "/state", state->state, true);
    }
  };

  auto sendToHub = [&](const std::string& text, const std::string& what) {
    if (!hub.Registered()) {
      fail("no hub answers on 127.0.0.1:3639: " + what + " not sent");
      return false;
    }
    hub.Send(text);
    return true;
  };

  broker.OnConnected = [&] {
    Report(("connected to " + connection.host + ":" + std::to_string(connection.port)).c_str());
    if (unpublished > 0) {
      fail(std::to_string(unpublished) + " xAP messages not published while the broker was away");
      unpublished = 0;
    }
    broker.Publish(prefix + "/status", "online", true);
    // An earlier version published its own heartbeat topic: cleared.
    broker.Publish(prefix + "/" + TopicPart(source) + "/heartbeat", "", true);
    broker.Subscribe(prefix + "/send");
    broker.Subscribe(prefix + "/x10/+/set");
    broker.Subscribe(prefix + "/x10/+/dim");
    broker.Subscribe(prefix + "/x10/+/bright");
    for (const std::string& topic : DiscoverySubscriptions(discovery)) broker.Subscribe(topic);
    // Home Assistant's birth message: it restarted and forgot what it was
    // told.
    broker.Subscribe(discovery.discoveryPrefix + "/status");
    publishDiscoveryAndStates();
    for (const auto& [name, node] : nodes) {
      broker.Publish(node.topic, node.online ? "online" : "offline", true);
    }
  };
  broker.OnDisconnected = [&](const std::string& reason) {
    Report(("broker " + connection.host + ":" + std::to_string(connection.port) + " away (" +
            reason + "); trying again")
               .c_str());
  };
  std::set<std::string> clearedStates;
  std::set<std::string> currentConfigs;  // the discovery topics of today's units
  for (const std::string& unit : units.units) {
    for (const Publication& config : DiscoveryFor(discovery, unit)) {
      currentConfigs.insert(config.topic);
    }
  }
  broker.OnMessage = [&](const std::string& topic, const std::string& payload, bool retained) {
    if (std::optional<std::string> unit = UnitOfDiscoveryTopic(discovery, topic)) {
      // A config of an earlier start that today's units do not have (a unit
      // taken out, a light that became a switch): removed; a unit taken out
      // loses its retained state too.
      if (payload.empty() || currentConfigs.count(topic) > 0) return;
      broker.Publish(topic, "", true);
      bool configured =
          std::find(units.units.begin(), units.units.end(), *unit) != units.units.end();
      if (!configured && clearedStates.insert(*unit).second) {
        broker.Publish(prefix + "/x10/" + *unit + "/state", "", true);
      }
      return;
    }
    if (topic == discovery.discoveryPrefix + "/status") {
      if (payload == "online") publishDiscoveryAndStates();
      return;
    }
    if (retained) return;  // a command left on the broker is not carried out again
    if (topic == prefix + "/send") {
      JsonXap message = JsonToXap(payload, source, uid);
      if (!message.error.empty()) {
        fail("refused on " + topic + ": " + message.error);
        return;
      }
      sendToHub(message.text, "the message from " + topic);
      return;
    }
    if (std::optional<std::string> request =
            X10RequestFor(prefix, topic, payload, source, uid, units.units)) {
      if (sendToHub(*request, "the command on " + topic)) awaitNews(topic, payload);
    } else {
      fail("refused on " + topic + ": not a configured unit or not ON, OFF or PRESS");
    }
  };

  std::string error;
  if (!broker.Start(error)) {
    std::fprintf(stderr, "xap mqtt: %s\n", error.c_str());
    return 1;
  }
  // A retained "online" may be left from before the bridge started, of a
  // connector that stopped meanwhile: the bridge asks the connectors for an
  // echo and calls this computer's connector offline when nothing of it is
  // heard within 10 s.
  QTimer probe;
  probe.setSingleShot(true);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    auto known = nodes.find(discovery.connectorSource);
    if (known != nodes.end() && known->second.online) return;
    publish(prefix + "/" + TopicPart(discovery.connectorSource) + "/heartbeat", "offline", true);
  });
  hub.OnRegistered = [&] {
    SendRequest echo;
    echo.xapClass = "RID.Echo";
    echo.source = source;
    echo.uid = uid;
    echo.target = connectors;
    echo.block = "Echo.Query";
    echo.items = {{"Query", "xap-mqtt"}};
    hub.Send(ComposeSendRequest(echo));
    probe.start(std::chrono::seconds(10));
  };
  probe.start(std::chrono::seconds(10));
  if (!hub.Start()) return 1;
  StopOnSignals();
  QCoreApplication::exec();
  // A clean goodbye makes the broker drop the last will: the bridge says
  // offline itself, and waits (a little) until the broker has it.
  broker.PublishAndWait(prefix + "/status", "offline", true, std::chrono::seconds(2));
  return 0;
}

}  // namespace vok
