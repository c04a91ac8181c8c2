#pragma once

#include <string>
#include <string_view>

namespace vok {

// The heartbeat text is kept in two pieces around the interval digits:
//   head: "xap-hbeat" ... "interval="        (rebuilt when the identity changes)
//   tail: "0", "port=" P, "}"                (built when the port is known)
// The "0" that starts the tail makes the announced interval ten times the
// timer's, which is exactly how often heartbeats are repeated.
std::string BuildHeartbeatHead(std::string_view uid, std::string_view source);
std::string BuildHeartbeatTail(int port);
std::string BuildHeaderPrefix();

// The heartbeat timer's interval in seconds: 0 or below stops it, 1 to 4
// becomes 5, above 60 becomes 60.
int ClampHeartbeatInterval(int seconds);

}  // namespace vok
