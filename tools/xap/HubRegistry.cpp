/*
 * Keeps the hub's table of local clients, one entry per announced port. Take adds, refreshes or
 * removes an entry from each heartbeat; Expire drops entries that have gone silent. Save and Load
 * turn the table into tab-separated lines and back, using wall-clock seconds so that ages survive
 * a restart. Each call that changes the table returns Change records, and DescribeChange turns
 * them into text. The table is capped at kMaxClients entries overall and kMaxPerSender per sender.
 */
#include "tools/xap/HubRegistry.h"

#include <algorithm>
#include <charconv>

#include "xap/HeartbeatInfo.h"

namespace vok {

namespace {

// Silence is more than twice the client's interval: with interval 60, a client expires after more
// than 120 s without a heartbeat.
bool Silent(const HubRegistry::Client& client, HubRegistry::Clock::time_point now) {
  return now - client.lastHeard > std::chrono::seconds(2LL * client.intervalSeconds);
}

// The whole field must parse, so "12x" and an empty field are refused.
template <typename Number>
bool ReadField(std::string_view text, Number& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool HubRegistry::Accepts(int port) const {
  // A client announcing the hub's own port would have the hub relay every
  // datagram to itself without end.
  return port >= 1024 && port <= 65535 && port != hubPort_;
}

// If the sender already has kMaxPerSender clients, its longest-silent one makes room; otherwise,
// when the table is full, the longest-silent client overall does. The change for the removed
// client is listed before the Came change.
void HubRegistry::Insert(Client client, std::vector<Change>& changes) {
  auto silentLongest = [](auto first, auto last) {
    return std::min_element(
        first, last, [](const Client& a, const Client& b) { return a.lastHeard < b.lastHeard; });
  };
  size_t fromSender = size_t(std::count_if(clients_.begin(), clients_.end(), [&](const Client& c) {
    return c.sender == client.sender;
  }));
  auto replaced = clients_.end();
  ChangeKind rule = ChangeKind::Replaced;
  if (fromSender >= kMaxPerSender) {
    rule = ChangeKind::ReplacedFromSender;
    // The search starts at begin, which may belong to another sender; the first client of this
    // sender replaces that start, and later ones replace it only if heard earlier.
    replaced = clients_.begin();
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
      if (it->sender != client.sender) continue;
      if (replaced->sender != client.sender || it->lastHeard < replaced->lastHeard) replaced = it;
    }
  } else if (clients_.size() >= kMaxClients) {
    replaced = silentLongest(clients_.begin(), clients_.end());
  }
  if (replaced != clients_.end()) {
    changes.push_back({rule, *replaced});
    clients_.erase(replaced);
  }
  clients_.push_back(client);
  changes.push_back({ChangeKind::Came, std::move(client)});
}

std::vector<HubRegistry::Change> HubRegistry::Take(std::string_view datagram, bool fromThisComputer,
                                                   const std::string& sender,
                                                   Clock::time_point now) {
  std::vector<Change> changes;
  std::optional<HeartbeatInfo> heartbeat = ParseHeartbeat(datagram);
  // Only heartbeats from this computer that announce an acceptable port change the table.
  if (!heartbeat || !fromThisComputer || !Accepts(heartbeat->port)) return changes;
  auto known = std::find_if(clients_.begin(), clients_.end(),
                            [&](const Client& client) { return client.port == heartbeat->port; });
  // The owner is the recorded sender address:port, or anyone once that sender has been silent
  // beyond two intervals. For example, with interval 60 another process takes over the port after
  // 120 s.
  bool owner = known != clients_.end() &&
               (known->sender == sender ||
                now - known->senderHeard > std::chrono::seconds(2LL * known->intervalSeconds));
  if (heartbeat->xapClass == "xap-hbeat.stopped") {
    // A stopped heartbeat counts only from the recorded sender, so another process cannot remove
    // the entry.
    if (known != clients_.end() && known->sender == sender) {
      changes.push_back({ChangeKind::Left, *known});
      clients_.erase(known);
    }
    return changes;
  }
  if (heartbeat->xapClass != "xap-hbeat.alive") return changes;
  Client client{heartbeat->source, heartbeat->port, heartbeat->intervalSeconds, now, sender, now};
  if (known == clients_.end()) {
    Insert(std::move(client), changes);
  } else if (owner) {
    *known = std::move(client);
  } else {
    // senderHeard is left as it was, so the owner's silence keeps counting toward a takeover; max
    // keeps lastHeard from moving back.
    known->lastHeard = std::max(known->lastHeard, now);  // kept alive, nothing more
  }
  return changes;
}

std::vector<HubRegistry::Change> HubRegistry::Expire(Clock::time_point now) {
  std::vector<Change> changes;
  std::erase_if(clients_, [&](const Client& client) {
    bool silent = Silent(client, now);
    if (silent) changes.push_back({ChangeKind::Expired, client});
    return silent;
  });
  return changes;
}

std::string HubRegistry::Save(Clock::time_point now,
                              std::chrono::system_clock::time_point wallNow) const {
  std::string text;
  for (const Client& client : clients_) {
    // Steady time becomes wall seconds: with wall time 1000 s and the client heard 30 s ago, the
    // line holds 970.
    auto heard = std::chrono::duration_cast<std::chrono::seconds>(
        (wallNow - (now - client.lastHeard)).time_since_epoch());
    // Fields are source, port, interval, heard and sender, in the order Load reads them.
    text += client.source + "\t" + std::to_string(client.port) + "\t" +
            std::to_string(client.intervalSeconds) + "\t" + std::to_string(heard.count()) + "\t" +
            client.sender + "\n";
  }
  return text;
}

void HubRegistry::Load(std::string_view text, Clock::time_point now,
                       std::chrono::system_clock::time_point wallNow) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still read.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::vector<std::string_view> fields;
    for (size_t tab; (tab = line.find('\t')) != std::string_view::npos;) {
      fields.push_back(line.substr(0, tab));
      line.remove_prefix(tab + 1);
    }
    fields.push_back(line);
    Client client;
    long long heard = 0;
    // A line is skipped if it does not have exactly five fields, if a number field does not parse,
    // or if its port or interval is out of range.
    if (fields.size() != 5 || !ReadField(fields[1], client.port) ||
        !ReadField(fields[2], client.intervalSeconds) || !ReadField(fields[3], heard) ||
        !Accepts(client.port) || client.intervalSeconds < 1 ||
        client.intervalSeconds > kMaxHeartbeatInterval) {
      continue;  // a line this hub did not write
    }
    auto since = wallNow - std::chrono::system_clock::time_point(std::chrono::seconds(heard));
    // A time in the future, such as after the clock was set back, counts as heard just now.
    if (since < std::chrono::seconds(0)) since = std::chrono::seconds(0);
    client.source = fields[0];
    client.sender = fields[4];
    // The age goes back into steady time: 970 read at wall time 1010 means heard 40 s ago.
    client.lastHeard = now - std::chrono::duration_cast<Clock::duration>(since);
    // The restored sender owns the entry until it falls silent.
    client.senderHeard = client.lastHeard;
    bool known = std::any_of(clients_.begin(), clients_.end(),
                             [&](const Client& c) { return c.port == client.port; });
    // Entries already silent are dropped, the first line for a port wins, and lines beyond
    // kMaxClients are ignored.
    if (Silent(client, now) || known || clients_.size() >= kMaxClients) continue;
    clients_.push_back(std::move(client));
  }
}

std::string DescribeChange(const HubRegistry::Change& change) {
  const char* what = "came";
  switch (change.kind) {
    case HubRegistry::ChangeKind::Came:
      break;
    case HubRegistry::ChangeKind::Left:
      what = "left";
      break;
    case HubRegistry::ChangeKind::Expired:
      what = "expired (no heartbeat)";
      break;
    case HubRegistry::ChangeKind::Replaced:
      what = "replaced (table full)";
      break;
    case HubRegistry::ChangeKind::ReplacedFromSender:
      what = "replaced (at most 4 clients from one sender)";
      break;
  }
  // For example: "client a.b.c on port 5000 (interval 60 s) left".
  return "client " + change.client.source + " on port " + std::to_string(change.client.port) +
         " (interval " + std::to_string(change.client.intervalSeconds) + " s) " + what;
}

}  // namespace vok
