#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

// The pure side of the xAP-MQTT bridge: topics, JSON payloads and Home
// Assistant discovery, without a network.

// A piece of a topic taken from the network: "+", "#", "/", NUL and other
// control characters become "_", so that no source or class can reach
// another topic or a wildcard; the case is kept.
std::string TopicPart(std::string_view text);

// Whether a prefix given by the user may start topics: not empty, and no
// "+", "#" or control character.
bool ValidTopicPrefix(std::string_view prefix);

// An xAP message as JSON: {"header":{"v":..,"hop":..,"uid":..,"class":..,
// "source":..,"target":..},"blocks":[{"name":..,"items":[[name,value],..]}]}
// in the message's order; a header field the text lacks is left out.
// Nothing when the text is not an xAP message.
struct XapJson {
  std::string source;
  std::string xapClass;
  std::string json;
};
std::optional<XapJson> XapToJson(std::string_view text);

// The xAP text for a JSON payload of the same shape, sent from the given
// source and uid; or the reason it is refused (over 64 kB, not JSON, no
// class, a CR, LF or NUL in any text, an item name with "=").
struct JsonXap {
  std::string text;
  std::string error;
};
JsonXap JsonToXap(std::string_view payload, std::string_view source, std::string_view uid);
inline constexpr size_t kMaxSendPayload = 64 * 1024;

// How long a node may stay silent before the bridge calls it offline: for
// a connector (its source matches the pattern), 150 s, twice its 60 s tick
// and a margin, whatever the interval it announces (600 s would leave a
// crashed connector looking available for 20 minutes); for any other node
// twice its announced interval.
std::chrono::seconds AllowedSilence(std::string_view source, int intervalSeconds,
                                    std::string_view connectorPattern);
inline constexpr std::chrono::seconds kConnectorSilence{150};

// X10 units from a list such as "A1-A4,B7" (upper-cased, in order, each
// once); the reason when the list is wrong.
struct UnitList {
  std::vector<std::string> units;
  std::string error;
};
UnitList ParseUnitList(std::string_view text);

// One retained message of Home Assistant discovery.
struct Publication {
  std::string topic;
  std::string payload;
};

// What discovery says about the connector's units.
struct DiscoverySetup {
  std::string prefix;           // the bridge's topic prefix
  std::string discoveryPrefix;  // Home Assistant's, "homeassistant"
  std::string computer;         // the computer's name
  std::string connectorSource;  // vok.CM17A.<computer>
  std::string version;          // the bridge's, for discovery's origin
  // Units that are appliance modules: switches, not lights (so "turn off
  // all lights" leaves the heater alone), with no dim buttons.
  std::vector<std::string> switches;
};

// The discovery node: one per computer.
std::string DiscoveryNode(const DiscoverySetup& setup);
// For one unit: a light, a dim button and a bright button (or, for a
// switch, a switch alone), of a device of
// the unit's own ("X10 A1", so that it can have its own area) reached through
// the connector's device (the identifiers of which stay as they were), each
// config with its origin.
std::vector<Publication> DiscoveryFor(const DiscoverySetup& setup, std::string_view unit);
// The topics under which discovery of this node is found, to clear those of
// units no longer configured.
std::vector<std::string> DiscoverySubscriptions(const DiscoverySetup& setup);
// The unit of a discovery topic of this node (its object id's unit, upper-
// cased), or nothing.
std::optional<std::string> UnitOfDiscoveryTopic(const DiscoverySetup& setup,
                                                std::string_view topic);

// The X10 request for a command on a unit's topic ("PREFIX/x10/A1/set" with
// ON or OFF, ".../dim" or ".../bright" pressed): the xAP text sent from the
// source, or nothing for a topic or payload that means nothing.
// Units not in the list mean nothing.
std::optional<std::string> X10RequestFor(std::string_view prefix, std::string_view topic,
                                         std::string_view payload, std::string_view source,
                                         std::string_view uid,
                                         const std::vector<std::string>& units);

// The state a connector's event gives a unit: {unit, "ON" or "OFF"}.
struct UnitState {
  std::string unit;
  std::string state;
};
std::optional<UnitState> StateOfEvent(std::string_view text, std::string_view connectorPattern,
                                      const std::vector<std::string>& units);

}  // namespace vok
