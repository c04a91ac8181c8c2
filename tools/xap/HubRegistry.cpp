#include "tools/xap/HubRegistry.h"

#include <algorithm>

#include "xap/HeartbeatInfo.h"

namespace vok {

std::vector<HubRegistry::Change> HubRegistry::Take(std::string_view datagram, bool fromThisComputer,
                                                   Clock::time_point now) {
  std::vector<Change> changes;
  std::optional<HeartbeatInfo> heartbeat = ParseHeartbeat(datagram);
  if (!heartbeat || !fromThisComputer || heartbeat->port <= 0 || heartbeat->port > 65535) {
    return changes;
  }
  auto known = std::find_if(clients_.begin(), clients_.end(),
                            [&](const Client& client) { return client.port == heartbeat->port; });
  if (heartbeat->xapClass == "xap-hbeat.stopped") {
    if (known != clients_.end()) {
      changes.push_back({ChangeKind::Left, *known});
      clients_.erase(known);
    }
    return changes;
  }
  if (heartbeat->xapClass != "xap-hbeat.alive") return changes;
  Client client{heartbeat->source, heartbeat->port, std::max(heartbeat->intervalSeconds, 1), now};
  if (known == clients_.end()) {
    clients_.push_back(client);
    changes.push_back({ChangeKind::Came, client});
  } else {
    *known = client;
  }
  return changes;
}

std::vector<HubRegistry::Change> HubRegistry::Expire(Clock::time_point now) {
  std::vector<Change> changes;
  std::erase_if(clients_, [&](const Client& client) {
    bool silent = now - client.lastHeard > std::chrono::seconds(2 * client.intervalSeconds);
    if (silent) changes.push_back({ChangeKind::Expired, client});
    return silent;
  });
  return changes;
}

std::string DescribeChange(const HubRegistry::Change& change) {
  const char* what = change.kind == HubRegistry::ChangeKind::Came   ? "came"
                     : change.kind == HubRegistry::ChangeKind::Left ? "left"
                                                                    : "expired (no heartbeat)";
  return "client " + change.client.source + " on port " + std::to_string(change.client.port) +
         " (interval " + std::to_string(change.client.intervalSeconds) + " s) " + what;
}

}  // namespace vok
