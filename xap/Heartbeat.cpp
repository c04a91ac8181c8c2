#include "xap/Heartbeat.h"

#include <algorithm>

namespace vok {

namespace {

std::string PipesToLineFeeds(std::string text) {
  std::replace(text.begin(), text.end(), '|', '\n');
  return text;
}

}  // namespace

std::string BuildHeartbeatHead(std::string_view uid, std::string_view source) {
  // Every "|" becomes a line feed, including any that came with the uid or
  // the source.
  return PipesToLineFeeds("xap-hbeat|{|v=12|hop=1|uid=" + std::string(uid) +
                          "|class=xap-hbeat.alive|source=" + std::string(source) + "|interval=");
}

std::string BuildHeartbeatTail(int port) {
  return "0\nport=" + std::to_string(port) + "\n}\n";
}

std::string BuildHeaderPrefix() {
  return PipesToLineFeeds("xap-header|{|v=12|hop=1|uid=");
}

int ClampHeartbeatInterval(int seconds) {
  if (seconds <= 0) return 0;
  return std::clamp(seconds, 5, 60);
}

}  // namespace vok
