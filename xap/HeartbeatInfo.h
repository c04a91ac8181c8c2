#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vok {

// The longest heartbeat interval that counts: a day.
inline constexpr int kMaxHeartbeatInterval = 86400;

// What a heartbeat says about its node.
struct HeartbeatInfo {
  std::string xapClass;  // xap-hbeat.alive or xap-hbeat.stopped, lower-cased
  std::string source;
  int intervalSeconds = 60;  // 1 to kMaxHeartbeatInterval
  int port = 0;              // 0: no port item
};

// Reads a heartbeat ("xap-hbeat" block); nothing for any other text.
std::optional<HeartbeatInfo> ParseHeartbeat(std::string_view text);

// What a heartbeat heard means to a node of a hub on this computer (the
// connector and the xap tool follow one presence rule).
struct HeartbeatMeaning {
  bool hubWent = false;  // a hub's goodbye: no port, the xAP port, or a vok.xap-hub.* source
  bool prompt = false;   // answer with a heartbeat at once
};
HeartbeatMeaning MeaningOf(const HeartbeatInfo& heartbeat, int nodePort, int xapPort);

}  // namespace vok
