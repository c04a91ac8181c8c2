// The bridge's pure side: topics, JSON both ways, the unit list, discovery
// and the state an event gives.
#include "tools/xap/MqttTranslate.h"

#include <gtest/gtest.h>

#include <tuple>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vok {
namespace {

// Each '/', '+', '#' or control character becomes '_', one for one, so network text can never add
// a topic level or a wildcard. An empty text becomes "_" so that the topic level is never empty.
TEST(MqttTopics, NetworkTextCannotReachAnotherTopicOrAWildcard) {
  EXPECT_EQ(TopicPart("vok.CM17A.PC1"), "vok.CM17A.PC1");
  // The literal is split after \x01 because a hex escape is greedy, and "\x01e" would otherwise be
  // read as a single character.
  EXPECT_EQ(TopicPart("a/b+c#d\x01"
                      "e\x7f"),
            "a_b_c_d_e_");
  // The length argument keeps the embedded NUL, which a plain literal would treat as its end.
  EXPECT_EQ(TopicPart(std::string("x\0y", 3)), "x_y");
  EXPECT_EQ(TopicPart(""), "_");
  EXPECT_TRUE(ValidTopicPrefix("xap"));
  EXPECT_TRUE(ValidTopicPrefix("home/xap"));
  // A prefix may contain '/' but may not be empty or hold a wildcard or a newline.
  for (const char* bad : {"", "a+b", "x/#", "a\nb"}) EXPECT_FALSE(ValidTopicPrefix(bad)) << bad;
}

// Units are upper-cased, ranges are expanded within one house, spaces after commas are skipped,
// and the order of first appearance is kept.
TEST(MqttUnits, ReadsUnitsAndRangesOfOneHouse) {
  EXPECT_EQ(ParseUnitList("A1-A4,b7, P16").units,
            (std::vector<std::string>{"A1", "A2", "A3", "A4", "B7", "P16"}));
  // A duplicate appears only once: A1 followed by A1-A2 gives A1, A2.
  EXPECT_EQ(ParseUnitList("A1,A1-A2").units, (std::vector<std::string>{"A1", "A2"}));
  EXPECT_TRUE(ParseUnitList("").units.empty());
  // The grammar of xap x10: no house alone, no leading zero, no empty piece.
  for (const char* bad : {"A17", "Q1", "A1-B2", "A4-A1", "A", "A1x", "A01", "A1,", "A1,,A2"}) {
    // Only the first 14 characters, the "not a device: " prefix, are compared for every rejected
    // list.
    EXPECT_EQ(ParseUnitList(bad).error.substr(0, 14), "not a device: ") << bad;
  }
}

// Sources matching vok.CM17A.* get a fixed 150 s, whatever their interval. The match ignores case
// and a ":hall" subaddress. Any other source gets twice its interval, so 60 gives 120 and 600
// gives 1200.
TEST(MqttAvailability, AConnectorIsSilentAt150SecondsOthersAtTwoIntervals) {
  const std::tuple<const char*, int, long> cases[] = {
      {"vok.CM17A.PC1", 600, 150}, {"vok.cm17a.pc1:hall", 60, 150},    {"acme.node.x", 60, 120},
      {"acme.node.x", 600, 1200},  {"vok.xap-listen.PC1-42", 60, 120},
  };
  for (const auto& [source, interval, seconds] : cases) {
    EXPECT_EQ(AllowedSilence(source, interval, "vok.CM17A.*").count(), seconds) << source;
  }
}

// Blocks and items keep the order of the message: z comes before a, not sorted.
TEST(MqttJson, AnXapMessageBecomesJsonInItsOrder) {
  std::optional<XapJson> json = XapToJson(
      "xap-header\n{\nv=12\nhop=1\nuid=FF00\nclass=xAP-x10.Event\nsource=vok.CM17A.PC1\n}\n"
      "xAP-x10.Event\n{\nEvent=on\nDevice=A1\n}\nMore\n{\nz=1\na=2\n}\n");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->source, "vok.CM17A.PC1");
  EXPECT_EQ(json->xapClass, "xAP-x10.Event");
  QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json->json)).object();
  QJsonObject header = object["header"].toObject();
  EXPECT_EQ(header["v"].toString(), "12");
  EXPECT_EQ(header["uid"].toString(), "FF00");
  EXPECT_FALSE(header.contains("target")) << "a missing target is left out";
  QJsonArray blocks = object["blocks"].toArray();
  ASSERT_EQ(blocks.size(), 2);
  EXPECT_EQ(blocks[0].toObject()["name"].toString(), "xAP-x10.Event");
  EXPECT_EQ(QJsonDocument(blocks[1].toObject()["items"].toArray()).toJson(QJsonDocument::Compact),
            R"([["z","1"],["a","2"]])");
  // Text that does not parse as xAP gives nullopt instead of an empty object.
  EXPECT_FALSE(XapToJson("not xap at all"));
}

TEST(MqttJson, TheReadmesExampleIsWhatTheBridgePublishes) {
  std::optional<XapJson> json = XapToJson(
      "xap-header\n{\nv=12\nhop=1\nuid=FF123400\nclass=xAP-x10.Event\nsource=vok.CM17A.PC1\n}\n"
      "xAP-x10.Event\n{\nEvent=on\nDevice=A1\n}\n");
  ASSERT_TRUE(json);
  // The expected text is compact and has its object keys in alphabetical order ("blocks" before
  // "header", "items" before "name"), while the items arrays keep the message order.
  EXPECT_EQ(json->json,
            R"({"blocks":[{"items":[["Event","on"],["Device","A1"]],"name":"xAP-x10.Event"}],)"
            R"("header":{"class":"xAP-x10.Event","hop":"1","source":"vok.CM17A.PC1",)"
            R"("uid":"FF123400","v":"12"}})");
}

TEST(MqttJson, ASendPayloadBecomesOneXapMessageOrIsRefused) {
  // The header is built as v=12 and hop=1 with the uid and source passed in, then the target, then
  // each block with its items in order.
  JsonXap sent = JsonToXap(
      R"({"header":{"class":"Acme.Say","target":"acme.*"},"blocks":[{"name":"Say","items":[["text","hello"],["n","2"]]}]})",
      "vok.xap-mqtt.PC1", "FF00A300");
  EXPECT_EQ(sent.error, "");
  EXPECT_EQ(sent.text,
            "xap-header\n{\nv=12\nhop=1\nuid=FF00A300\nclass=Acme.Say\nsource=vok.xap-mqtt.PC1\n"
            "target=acme.*\n}\nSay\n{\ntext=hello\nn=2\n}\n");
  // Each refusal must yield exactly this error and an empty text, so nothing partial is ever sent.
  const std::pair<std::string, const char*> refused[] = {
      {"{not json", "not a JSON object"},
      {R"({"blocks":[]})", "header.class missing"},
      {R"({"header":{"class":"A.B\nclass=Forged"}})", "a text holds CR, LF or NUL"},
      {R"({"header":{"class":"A.B"},"blocks":[{"name":"S","items":[["a\u0000","x"]]}]})",
       "a text holds CR, LF or NUL"},
      {R"({"header":{"class":"A.B"},"blocks":[{"name":"S","items":[["a=b","x"]]}]})",
       "an item name is empty or holds ="},
      {R"({"header":{"class":"A.B"},"blocks":[{"name":"}","items":[]}]})",
       "a block without a name"},
      {std::string(kMaxSendPayload + 1, ' '), "payload over 64 kB"},
  };
  for (const auto& [payload, error] : refused) {
    JsonXap result = JsonToXap(payload, "s", "u");
    EXPECT_EQ(result.error, error) << payload.substr(0, 80);
    EXPECT_EQ(result.text, "");
  }
}

TEST(MqttDiscovery, EachUnitIsALightAndTwoButtonsOfADeviceOfItsOwn) {
  // B7 is listed in the last field, which makes it an appliance later in this test. The node id in
  // topics is the lowercased "xap_cm17a_" plus the computer name.
  DiscoverySetup setup{"xap", "homeassistant", "PC1", "vok.CM17A.PC1", "1.2.3", {"B7"}};
  std::vector<Publication> configs = DiscoveryFor(setup, "A1");
  // A dimmable unit yields three configs: the light and two buttons, all belonging to one device
  // per unit.
  ASSERT_EQ(configs.size(), 3u);
  EXPECT_EQ(configs[0].topic, "homeassistant/light/xap_cm17a_pc1/a1/config");
  EXPECT_EQ(configs[1].topic, "homeassistant/button/xap_cm17a_pc1/a1_dim/config");
  QJsonObject light =
      QJsonDocument::fromJson(QByteArray::fromStdString(configs[0].payload)).object();
  EXPECT_EQ(light["command_topic"].toString(), "xap/x10/A1/set");
  EXPECT_EQ(light["state_topic"].toString(), "xap/x10/A1/state");
  EXPECT_FALSE(light.contains("optimistic"));
  EXPECT_EQ(light["unique_id"].toString(), "xap_cm17a_pc1_a1") << "as before: settings stay";
  EXPECT_TRUE(light["name"].isNull()) << "named after its device";
  for (const Publication& config : configs) {
    QJsonObject object =
        QJsonDocument::fromJson(QByteArray::fromStdString(config.payload)).object();
    QJsonObject device = object["device"].toObject();
    EXPECT_EQ(device["name"].toString(), "X10 A1") << config.topic;
    EXPECT_EQ(device["identifiers"].toArray(), QJsonArray{"xap_cm17a_pc1_a1"});
    EXPECT_EQ(device["via_device"].toString(), "vok.CM17A.PC1") << "the connector's device";
    EXPECT_EQ(object["origin"].toObject()["name"].toString(), "xapvokCM17A");
    EXPECT_EQ(object["origin"].toObject()["sw_version"].toString(), "1.2.3");
  }
  QJsonObject other =
      QJsonDocument::fromJson(QByteArray::fromStdString(DiscoveryFor(setup, "B2")[0].payload))
          .object();
  EXPECT_NE(other["device"].toObject()["identifiers"], light["device"].toObject()["identifiers"])
      << "one device per unit";

  // An appliance module: a switch alone, no light and no dim buttons.
  std::vector<Publication> appliance = DiscoveryFor(setup, "B7");
  ASSERT_EQ(appliance.size(), 1u);
  EXPECT_EQ(appliance[0].topic, "homeassistant/switch/xap_cm17a_pc1/b7/config");
  QJsonObject heater =
      QJsonDocument::fromJson(QByteArray::fromStdString(appliance[0].payload)).object();
  EXPECT_EQ(heater["command_topic"].toString(), "xap/x10/B7/set");
  EXPECT_EQ(heater["state_topic"].toString(), "xap/x10/B7/state");
  EXPECT_EQ(heater["unique_id"].toString(), "xap_cm17a_pc1_b7");
  // UnitOfDiscoveryTopic maps the topic of every kind of config back to its unit.
  EXPECT_EQ(UnitOfDiscoveryTopic(setup, appliance[0].topic), "B7");
  EXPECT_EQ(light["availability"].toArray().size(), 2);
  EXPECT_EQ(UnitOfDiscoveryTopic(setup, configs[2].topic), "A1");
  // A topic under another node id gives nullopt.
  EXPECT_EQ(UnitOfDiscoveryTopic(setup, "homeassistant/light/other/a1/config"), std::nullopt);
}

TEST(MqttCommands, UnitTopicsBecomeX10RequestsAndEventsBecomeStates) {
  std::vector<std::string> units{"A1", "B7"};
  // Only a topic under the prefix for a configured unit becomes a request. "ON" becomes
  // command=on, and "PRESS" on dim becomes a dim of count 1.
  std::optional<std::string> on = X10RequestFor("xap", "xap/x10/A1/set", "ON", "s", "u", units);
  ASSERT_TRUE(on);
  EXPECT_NE(on->find("target=vok.CM17A.*\n"), std::string::npos);
  EXPECT_NE(on->find("device=A1\ncommand=on\n"), std::string::npos);
  std::optional<std::string> dim = X10RequestFor("xap", "xap/x10/B7/dim", "PRESS", "s", "u", units);
  ASSERT_TRUE(dim);
  EXPECT_NE(dim->find("command=dim\ncount=1\n"), std::string::npos);
  EXPECT_FALSE(X10RequestFor("xap", "xap/x10/C3/set", "ON", "s", "u", units)) << "not configured";
  // An unknown payload such as TOGGLE gives nullopt.
  EXPECT_FALSE(X10RequestFor("xap", "xap/x10/A1/set", "TOGGLE", "s", "u", units));

  auto event = [](const std::string& source, const std::string& items) {
    return "xap-header\n{\nv=12\nhop=1\nuid=FF00\nclass=xAP-x10.Event\nsource=" + source +
           "\n}\nxAP-x10.Event\n{\n" + items + "}\n";
  };
  // The lowercase b7 matches the configured B7, and "off" is reported as "OFF".
  std::optional<UnitState> state =
      StateOfEvent(event("vok.CM17A.PC1", "Event=off\nDevice=b7\n"), "vok.CM17A.*", units);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->unit, "B7");
  EXPECT_EQ(state->state, "OFF");
  // An event from a source outside the vok.CM17A.* filter, or about an unconfigured unit, gives no
  // state.
  EXPECT_FALSE(
      StateOfEvent(event("acme.other.node", "Event=on\nDevice=A1\n"), "vok.CM17A.*", units));
  EXPECT_FALSE(StateOfEvent(event("vok.CM17A.PC1", "Event=on\nDevice=C3\n"), "vok.CM17A.*", units));
}

}  // namespace
}  // namespace vok
