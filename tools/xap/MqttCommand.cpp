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

#include "support/IniTool.h"
#include "support/TextEscape.h"
#include "tools/xap/HubClient.h"
#include "tools/xap/MqttClient.h"
#include "tools/xap/MqttTranslate.h"
#include "tools/xap/ToolArguments.h"
#include "tools/xap/ToolCommands.h"
#include "xap/ComputerName.h"
#include "xap/HeartbeatInfo.h"
#include "xap/XapGlobal.h"

namespace vok {

const char kMqttUsage[] =
    "usage: xap mqtt [--config FILE] [--broker HOST[:PORT]] [--username U]\n"
    "                [--password-file F] [--cafile F] [--prefix P]\n"
    "                [--discovery-prefix P] [--x10 LIST]\n"
    "\n"
    "Bridges the xAP network (through the hub on this computer) and an MQTT\n"
    "broker. Every xAP message heard is published as JSON to PREFIX/SOURCE/CLASS,\n"
    "heartbeats as online/offline to PREFIX/SOURCE/heartbeat (retained); a JSON\n"
    "message on PREFIX/send is sent on the xAP network; refusals and failures go\n"
    "to PREFIX/error. Each X10 unit of --x10 appears in Home Assistant as a light\n"
    "with dim and bright buttons, switched through the CM17A connector.\n"
    "\n"
    "  --config FILE          settings from an INI file: [MQTT] Broker, Username,\n"
    "                         PasswordFile, CAFile, Prefix, DiscoveryPrefix, X10;\n"
    "                         options given here override them\n"
    "  --broker HOST[:PORT]   the broker (default localhost:1883, 8883 with TLS)\n"
    "  --username U           log in as U\n"
    "  --password-file F      the password, on the first line of F\n"
    "  --cafile F             TLS, trusting the certificates in F\n"
    "  --prefix P             the bridge's topics (default xap)\n"
    "  --discovery-prefix P   Home Assistant's discovery topics (default\n"
    "                         homeassistant)\n"
    "  --x10 LIST             X10 units such as A1-A4,B7\n"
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
  std::string error;
};

// The settings file's [MQTT] values, then the command line's over them.
MqttSettings ReadSettings(const std::vector<std::string>& arguments) {
  MqttSettings settings;
  ToolArguments parsed =
      ParseToolArguments(arguments,
                         {"--config", "--broker", "--username", "--password-file", "--cafile",
                          "--prefix", "--discovery-prefix", "--x10"},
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
                          {"--x10", "X10", &settings.x10}};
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
  DiscoverySetup discovery{prefix, settings.discoveryPrefix, computer, "vok.CM17A." + computer};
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

  // Heartbeats: online when heard, offline on a stopped one or when twice
  // the interval passes without one.
  struct Node {
    std::string topic;
    std::chrono::steady_clock::time_point due;
    std::chrono::seconds interval{60};  // as its last heartbeat said
    bool online = false;
  };
  std::map<std::string, Node> nodes;
  QTimer silence;
  silence.setInterval(std::chrono::seconds(1));
  QObject::connect(&silence, &QTimer::timeout, [&] {
    auto now = std::chrono::steady_clock::now();
    for (auto& [name, node] : nodes) {
      if (node.online && now > node.due) {
        node.online = false;
        publish(node.topic, "offline", true);
      }
    }
  });
  silence.start();

  hub.OnDatagram = [&](const QNetworkDatagram& datagram) {
    std::string text = datagram.data().toStdString();
    if (std::optional<HeartbeatInfo> heartbeat = ParseHeartbeat(text)) {
      Node& node = nodes[heartbeat->source];
      node.topic = prefix + "/" + TopicPart(heartbeat->source) + "/heartbeat";
      bool alive = heartbeat->xapClass != "xap-hbeat.stopped";
      node.interval = std::chrono::seconds(heartbeat->intervalSeconds);
      node.due = std::chrono::steady_clock::now() + 2 * node.interval;
      if (alive != node.online || alive) publish(node.topic, alive ? "online" : "offline", true);
      node.online = alive;
      return;
    }
    std::optional<XapJson> json = XapToJson(text);
    if (!json) return;
    // Any message proves its node alive: a bridge started between two of a
    // node's heartbeats need not wait a minute to call it online.
    if (auto known = nodes.find(json->source); known == nodes.end() || !known->second.online) {
      Node& node = nodes[json->source];
      node.topic = prefix + "/" + TopicPart(json->source) + "/heartbeat";
      node.due = std::chrono::steady_clock::now() + 2 * node.interval;
      node.online = true;
      publish(node.topic, "online", true);
    }
    publish(prefix + "/" + TopicPart(json->source) + "/" + TopicPart(json->xapClass), json->json,
            false);
    if (std::optional<UnitState> state = StateOfEvent(text, "vok.CM17A.*", units.units)) {
      publish(prefix + "/x10/" + state->unit + "/state", state->state, true);
    }
  };

  auto sendToHub = [&](const std::string& text, const std::string& what) {
    if (!hub.Registered()) {
      fail("no hub answers on 127.0.0.1:3639: " + what + " not sent");
      return;
    }
    hub.Send(text);
  };

  broker.OnConnected = [&] {
    Report(("connected to " + connection.host + ":" + std::to_string(connection.port)).c_str());
    if (unpublished > 0) {
      fail(std::to_string(unpublished) + " xAP messages not published while the broker was away");
      unpublished = 0;
    }
    broker.Publish(prefix + "/status", "online", true);
    broker.Subscribe(prefix + "/send");
    broker.Subscribe(prefix + "/x10/+/set");
    broker.Subscribe(prefix + "/x10/+/dim");
    broker.Subscribe(prefix + "/x10/+/bright");
    for (const std::string& topic : DiscoverySubscriptions(discovery)) broker.Subscribe(topic);
    for (const std::string& unit : units.units) {
      for (const Publication& config : DiscoveryFor(discovery, unit)) {
        broker.Publish(config.topic, config.payload, true);
      }
    }
    for (const auto& [name, node] : nodes) {
      broker.Publish(node.topic, node.online ? "online" : "offline", true);
    }
  };
  broker.OnDisconnected = [&](const std::string& reason) {
    Report(("broker " + connection.host + ":" + std::to_string(connection.port) + " away (" +
            reason + "); trying again")
               .c_str());
  };
  broker.OnMessage = [&](const std::string& topic, const std::string& payload, bool retained) {
    if (std::optional<std::string> unit = UnitOfDiscoveryTopic(discovery, topic)) {
      // A unit configured before and not now: its entities are removed.
      bool configured =
          std::find(units.units.begin(), units.units.end(), *unit) != units.units.end();
      if (!configured && !payload.empty()) broker.Publish(topic, "", true);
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
      sendToHub(*request, "the command on " + topic);
    } else {
      fail("refused on " + topic + ": not a configured unit or not ON, OFF or PRESS");
    }
  };

  std::string error;
  if (!broker.Start(error)) {
    std::fprintf(stderr, "xap mqtt: %s\n", error.c_str());
    return 1;
  }
  if (!hub.Start()) return 1;
  StopOnSignals();
  QCoreApplication::exec();
  // A clean goodbye makes the broker drop the last will: the bridge says
  // offline itself, and waits (a little) until the broker has it.
  broker.PublishAndWait(prefix + "/status", "offline", true, std::chrono::seconds(2));
  return 0;
}

}  // namespace vok
