/*
 * Translates between the xAP text protocol and the MQTT side of a bridge, with no network of its
 * own. xAP messages become compact JSON, and JSON payloads become xAP text; both directions go
 * through XapMessage, and outgoing text is checked for characters that would break its line
 * format. For each X10 unit it builds Home Assistant discovery configs. It also gives the
 * subscriptions that find earlier configs and reads the unit back out of a discovery topic; all
 * three use the node name from DiscoveryNode, so they agree. Commands on unit topics become
 * xAP-X10.request texts, and connector events become ON/OFF states, each checked against the
 * caller's unit list.
 */
#include "tools/xap/MqttTranslate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>

#include "support/TextCase.h"
#include "tools/xap/DeviceList.h"
#include "xap/Heartbeat.h"
#include "xap/HeartbeatInfo.h"
#include "xap/XapGlobal.h"
#include "xap/XapMessage.h"

namespace vok {

namespace {

// The view's length is passed explicitly, so the text need not be NUL-terminated.
QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string Compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Every name and value JsonToXap writes passes through here, because CR, LF or NUL inside one
// would end its xAP line early and start another.
bool HoldsLineBreak(const QString& text) {
  return text.contains(QChar('\r')) || text.contains(QChar('\n')) || text.contains(QChar('\0'));
}

// The header's fields as the text gives them (the last of a repeated one).
QJsonObject HeaderOf(std::string_view text) {
  QJsonObject header;
  // The scan begins after the first newline, so the text's first line is never read as a field;
  // each pass takes the text up to the next newline.
  size_t start = text.find('\n');
  while (start != std::string_view::npos) {
    size_t end = text.find('\n', start + 1);
    std::string_view line = text.substr(
        start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
    // The first line that is exactly "}" ends the header, so items of later blocks with the same
    // names are not picked up.
    if (line == "}") break;
    start = end;
    size_t equals = line.find('=');
    // Lines without "=" (such as "{") are skipped; start has already moved on, so the loop still
    // advances.
    if (equals == std::string_view::npos) continue;
    // The name is trimmed and lower-cased, and the value is trimmed: " Class = xAP-x10.Event"
    // gives "class": "xAP-x10.Event". A later duplicate overwrites an earlier one.
    std::string name = ToLowerAscii(TrimSpaces(line.substr(0, equals)));
    if (name == "v" || name == "hop" || name == "uid" || name == "class" || name == "source" ||
        name == "target") {
      header[Q(name)] = Q(TrimSpaces(line.substr(equals + 1)));
    }
  }
  return header;
}

struct XapBlock {
  std::string name;
  std::vector<std::pair<std::string, std::string>> items;
};

// The xAP text of a message from the bridge, by the project's own composer;
// an empty target leaves the line out.
std::string Compose(std::string_view source, std::string_view uid, std::string_view xapClass,
                    std::string_view target, const std::vector<XapBlock>& blocks) {
  XapGlobal global;  // only for the header's start
  global.HeaderPrefix = BuildHeaderPrefix();
  // The message keeps the address of a global that lives only for this call, so the text is taken
  // out before both go out of scope.
  XapMessage message(&global);
  message.setMsgUID(uid);
  message.setMsgClass(xapClass);
  message.setMsgSource(source);
  message.setMsgTarget(target);
  message.AddHeader();
  for (const XapBlock& block : blocks) {
    message.AddSection(block.name);
    for (const auto& [name, value] : block.items) message.AddItem(block.name, name, value);
  }
  return message.ToXap();
}

}  // namespace

// Example: "vok.CM17A/pc#1" becomes "vok.CM17A_pc_1". An empty text becomes "_", so the topic
// never gets an empty level between two slashes.
std::string TopicPart(std::string_view text) {
  std::string part(text);
  for (char& c : part) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '+' || c == '#' || c == '/' || byte < 0x20 || byte == 0x7f) c = '_';
  }
  return part.empty() ? "_" : part;
}

// Unlike TopicPart, "/" is allowed here, since a prefix may span several topic levels.
bool ValidTopicPrefix(std::string_view prefix) {
  if (prefix.empty()) return false;
  return std::none_of(prefix.begin(), prefix.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return c == '+' || c == '#' || byte < 0x20 || byte == 0x7f;
  });
}

// A message is refused only when both class and source come back unknown, so one with either still
// converts. The header is read from the raw text by HeaderOf, not from the parsed message.
std::optional<XapJson> XapToJson(std::string_view text) {
  XapMessage message;
  message.FromXap(text);
  if (message.msgClass() == kUnknown && message.msgSource() == kUnknown) return std::nullopt;
  QJsonArray blocks;
  // Blocks are walked by number until msgCollection returns null.
  for (int number = 0; const ItemCollection* items = message.msgCollection(number); ++number) {
    std::string_view name = message.BlockName(number);
    // A nameless, empty collection that is the last one is dropped rather than written as a block
    // without a name; nameless collections that hold items or are followed by others are kept.
    if (name.empty() && !message.msgCollection(number + 1) && items->Count() == 0) break;
    QJsonArray pairs;
    for (const ItemCollection::Entry& entry : items->Entries()) {
      std::string_view line = entry.line;
      // The value is everything after the first "=". If the line has none, npos + 1 wraps to 0 and
      // the whole line becomes the value.
      pairs.append(QJsonArray{Q(entry.key), Q(line.substr(line.find('=') + 1))});
    }
    blocks.append(QJsonObject{{"name", Q(name)}, {"items", pairs}});
  }
  XapJson result;
  result.source = message.msgSource();
  result.xapClass = message.msgClass();
  result.json = Compact(QJsonObject{{"header", HeaderOf(text)}, {"blocks", blocks}});
  return result;
}

// Checks run in order and the first failure returns an empty text with its reason. The size limit
// is checked before any parsing.
JsonXap JsonToXap(std::string_view payload, std::string_view source, std::string_view uid) {
  if (payload.size() > kMaxSendPayload) return {{}, "payload over 64 kB"};
  QJsonParseError parseError;
  QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(payload.data(), qsizetype(payload.size())), &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
    return {{}, "not a JSON object"};
  }
  // A missing or non-object header becomes an empty object, which the class check then reports.
  QJsonObject header = document.object().value("header").toObject();
  QString xapClass = header.value("class").toString();
  if (xapClass.isEmpty()) return {{}, "header.class missing"};
  QJsonValue target = header.value("target");
  // The target may be absent, giving an empty string that Compose leaves out, but a number, null
  // or object is refused.
  if (!target.isUndefined() && !target.isString()) return {{}, "header.target is not text"};
  // Every text bound for the message is gathered here and checked in one pass at the end, so
  // structural errors are reported before line-break errors.
  std::vector<QString> texts = {xapClass, target.toString()};
  std::vector<XapBlock> blocks;
  // A missing "blocks" means no blocks. A block that is not an object reads as empty and fails the
  // name check.
  for (const QJsonValue& blockValue : document.object().value("blocks").toArray()) {
    QJsonObject block = blockValue.toObject();
    QString name = block.value("name").toString();
    // Names "{" and "}" would be read back as the brackets around a block.
    if (name.isEmpty() || name == "{" || name == "}") return {{}, "a block without a name"};
    texts.push_back(name);
    XapBlock& composed = blocks.emplace_back(XapBlock{name.toStdString(), {}});
    for (const QJsonValue& itemValue : block.value("items").toArray()) {
      QJsonArray item = itemValue.toArray();
      if (item.size() != 2 || !item[0].isString() || !item[1].isString()) {
        return {{}, "an item is not [name, value]"};
      }
      QString itemName = item[0].toString();
      // An "=" in a name would move the split between name and value. Values may hold "=", since
      // readers split at the first one (as XapToJson does).
      if (itemName.isEmpty() || itemName.contains('='))
        return {{}, "an item name is empty or holds ="};
      texts.push_back(itemName);
      texts.push_back(item[1].toString());
      composed.items.emplace_back(itemName.toStdString(), item[1].toString().toStdString());
    }
  }
  if (std::any_of(texts.begin(), texts.end(), HoldsLineBreak)) {
    return {{}, "a text holds CR, LF or NUL"};
  }
  return {Compose(source, uid, xapClass.toStdString(), target.toString().toStdString(), blocks),
          {}};
}

// Example: a non-connector node announcing 60 s gets 120 s; a connector gets 150 s whatever it
// announces. 2LL keeps the doubling out of int overflow.
std::chrono::seconds AllowedSilence(std::string_view source, int intervalSeconds,
                                    std::string_view connectorPattern) {
  if (XapMessage::CompareAddress(connectorPattern, source)) return kConnectorSilence;
  return std::chrono::seconds(2LL * intervalSeconds);
}

// Blank text gives an empty list without calling the parser. Otherwise the parser's error is
// copied, and whatever units it returned are still deduplicated, keeping the first of each:
// "A1,A1-A2" gives A1, A2.
UnitList ParseUnitList(std::string_view text) {
  UnitList list;
  if (TrimSpaces(text).empty()) return list;  // no units
  DeviceList devices = ParseDeviceList(text, false);
  list.error = devices.error;
  for (std::string& unit : devices.devices) {
    if (std::find(list.units.begin(), list.units.end(), unit) == list.units.end()) {
      list.units.push_back(std::move(unit));
    }
  }
  return list;
}

// Every byte other than ASCII letters, digits, "_" and "-" becomes "_": computer "Den PC" gives
// "xap_cm17a_den_pc".
std::string DiscoveryNode(const DiscoverySetup& setup) {
  std::string node = "xap_cm17a_" + ToLowerAscii(setup.computer);
  for (char& c : node) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
  }
  return node;
}

// The object id and unique ids use the lower-cased unit, while the command and state topics keep
// the unit as given, which is how X10RequestFor matches it. Example: prefix "xap", unit "A1" gives
// base "xap/x10/A1" and a light config at DISCOVERY/light/NODE/a1/config.
std::vector<Publication> DiscoveryFor(const DiscoverySetup& setup, std::string_view unit) {
  std::string node = DiscoveryNode(setup);
  std::string id = ToLowerAscii(unit);
  std::string base = setup.prefix + "/x10/" + std::string(unit);
  QJsonObject device{{"identifiers", QJsonArray{Q(node + "_" + id)}},
                     {"name", Q("X10 " + std::string(unit))},
                     {"manufacturer", "X10"},
                     {"model", "X10 module"},
                     {"via_device", Q(setup.connectorSource)}};
  QJsonObject origin{{"name", "xapvokCM17A"}, {"sw_version", Q(setup.version)}};
  // With availability_mode "all", an entity is available only while both the bridge status topic
  // and the connector's heartbeat topic carry "online".
  QJsonArray availability{
      QJsonObject{{"topic", Q(setup.prefix + "/status")}},
      QJsonObject{
          {"topic", Q(setup.prefix + "/" + TopicPart(setup.connectorSource) + "/heartbeat")}}};
  // The suffix keeps each unit's button ids apart from its light id: a1, a1_dim, a1_bright.
  auto common = [&](QJsonObject config, const std::string& suffix) {
    config["unique_id"] = Q(node + "_" + id + suffix);
    config["availability"] = availability;
    config["availability_mode"] = "all";
    config["payload_available"] = "online";
    config["payload_not_available"] = "offline";
    config["device"] = device;
    config["origin"] = origin;
    return Compact(config);
  };
  std::string discovery = setup.discoveryPrefix;
  // Switch membership is an exact, case-sensitive match on the unit as passed.
  if (std::find(setup.switches.begin(), setup.switches.end(), unit) != setup.switches.end()) {
    return {{discovery + "/switch/" + node + "/" + id + "/config",
             common(QJsonObject{{"name", QJsonValue::Null},
                                {"command_topic", Q(base + "/set")},
                                {"state_topic", Q(base + "/state")},
                                {"payload_on", "ON"},
                                {"payload_off", "OFF"},
                                {"state_on", "ON"},
                                {"state_off", "OFF"}},
                    "")}};
  }
  return {
      {discovery + "/light/" + node + "/" + id + "/config",
       // No name of its own: the light is the device's main entity, and
       // Home Assistant names it after the device.
       common(QJsonObject{{"name", QJsonValue::Null},
                          {"command_topic", Q(base + "/set")},
                          {"state_topic", Q(base + "/state")},
                          {"payload_on", "ON"},
                          {"payload_off", "OFF"}},
              "")},
      {discovery + "/button/" + node + "/" + id + "_dim/config",
       common(
           QJsonObject{
               {"name", "Dim"}, {"command_topic", Q(base + "/dim")}, {"payload_press", "PRESS"}},
           "_dim")},
      {discovery + "/button/" + node + "/" + id + "_bright/config",
       common(QJsonObject{{"name", "Bright"},
                          {"command_topic", Q(base + "/bright")},
                          {"payload_press", "PRESS"}},
              "_bright")},
  };
}

// "+" matches the single object-id level, so one pattern per kind covers "a1", "a1_dim" and
// "a1_bright".
std::vector<std::string> DiscoverySubscriptions(const DiscoverySetup& setup) {
  std::string node = DiscoveryNode(setup);
  return {setup.discoveryPrefix + "/light/" + node + "/+/config",
          setup.discoveryPrefix + "/switch/" + node + "/+/config",
          setup.discoveryPrefix + "/button/" + node + "/+/config"};
}

std::optional<std::string> UnitOfDiscoveryTopic(const DiscoverySetup& setup,
                                                std::string_view topic) {
  std::string node = DiscoveryNode(setup);
  for (const char* kind : {"/light/", "/switch/", "/button/"}) {
    std::string start = setup.discoveryPrefix + kind + node + "/";
    if (!topic.starts_with(start) || !topic.ends_with("/config")) continue;
    // 7 is the length of "/config". The id is then cut at its first "_": "a1_dim" gives "a1", then
    // "A1".
    std::string_view id = topic.substr(start.size(), topic.size() - start.size() - 7);
    id = id.substr(0, id.find('_'));
    // An empty id, or one spanning more levels, gives nothing at once without trying the other
    // kinds.
    if (id.empty() || id.find('/') != std::string_view::npos) return std::nullopt;
    std::string unit(id);
    for (char& c : unit) c = char(std::toupper(static_cast<unsigned char>(c)));
    return unit;
  }
  return std::nullopt;
}

// Example: topic "xap/x10/A1/set" with payload " On " sends command "on" for device A1. Dim and
// bright ignore the payload and send count 1. Every request targets vok.CM17A.*.
std::optional<std::string> X10RequestFor(std::string_view prefix, std::string_view topic,
                                         std::string_view payload, std::string_view source,
                                         std::string_view uid,
                                         const std::vector<std::string>& units) {
  std::string start = std::string(prefix) + "/x10/";
  if (!topic.starts_with(start)) return std::nullopt;
  std::string_view rest = topic.substr(start.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string unit(rest.substr(0, slash));
  std::string_view action = rest.substr(slash + 1);
  // The unit is compared exactly as it appears in the topic, so a differently cased unit is
  // ignored.
  if (std::find(units.begin(), units.end(), unit) == units.end()) return std::nullopt;
  XapBlock request{"xAP-X10.request", {{"device", unit}}};
  std::string word = ToLowerAscii(TrimSpaces(payload));
  if (action == "set" && (word == "on" || word == "off")) {
    request.items.emplace_back("command", word);
  } else if (action == "dim" || action == "bright") {
    request.items.emplace_back("command", std::string(action));
    request.items.emplace_back("count", "1");
  } else {
    return std::nullopt;
  }
  return Compose(source, uid, "xAP-X10.request", "vok.CM17A.*", {request});
}

// The device is matched against the list without regard to case, and the list's spelling is
// returned. Dim and bright report ON; any other event, or an unknown unit, gives nothing.
std::optional<UnitState> StateOfEvent(std::string_view text, std::string_view connectorPattern,
                                      const std::vector<std::string>& units) {
  XapMessage message;
  message.FromXap(text);
  if (!message.CompareClass("xAP-x10.Event") || !message.CompareSource(connectorPattern)) {
    return std::nullopt;
  }
  std::string device(message.ItemView("xAP-x10.Event", "Device"));
  std::string event = ToLowerAscii(message.ItemView("xAP-x10.Event", "Event"));
  for (const std::string& unit : units) {
    if (!EqualsIgnoringCase(unit, device)) continue;
    if (event == "off") return UnitState{unit, "OFF"};
    if (event == "on" || event == "dim" || event == "bright") return UnitState{unit, "ON"};
  }
  return std::nullopt;
}

}  // namespace vok
