#include "xap/HeartbeatInfo.h"

#include <algorithm>
#include <charconv>

#include "support/TextCase.h"

namespace vok {

namespace {

int ReadNumber(std::string_view text, int fallback) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return (error == std::errc() && end == text.data() + text.size()) ? value : fallback;
}

// An interval counts as whole seconds from 1 to a day: a peer's huge value
// must not overflow the expiry arithmetic of whoever reads it.
int ReadInterval(std::string_view text) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size() || text.empty()) return 60;
  if (error == std::errc::result_out_of_range)
    return text.front() == '-' ? 1 : kMaxHeartbeatInterval;
  if (error != std::errc()) return 60;
  return int(std::clamp<long long>(value, 1, kMaxHeartbeatInterval));
}

}  // namespace

std::optional<HeartbeatInfo> ParseHeartbeat(std::string_view text) {
  size_t lineEnd = text.find('\n');
  std::string_view first = text.substr(0, lineEnd);
  if (first.ends_with('\r')) first.remove_suffix(1);
  if (!EqualsIgnoringCase(TrimSpaces(first), "xap-hbeat")) return std::nullopt;
  HeartbeatInfo info;
  while (lineEnd != std::string_view::npos) {
    text.remove_prefix(lineEnd + 1);
    lineEnd = text.find('\n');
    std::string_view line = text.substr(0, lineEnd);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == "}") break;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string name = ToLowerAscii(TrimSpaces(line.substr(0, equals)));
    std::string_view value = TrimSpaces(line.substr(equals + 1));
    if (name == "class") {
      info.xapClass = ToLowerAscii(value);
    } else if (name == "source") {
      info.source = value;
    } else if (name == "interval") {
      info.intervalSeconds = ReadInterval(value);
    } else if (name == "port") {
      info.port = ReadNumber(value, 0);
    }
  }
  return info;
}

HeartbeatMeaning MeaningOf(const HeartbeatInfo& heartbeat, int nodePort, int xapPort) {
  bool fromHub = ToLowerAscii(heartbeat.source).starts_with("vok.xap-hub.");
  bool stopped = heartbeat.xapClass == "xap-hbeat.stopped";
  HeartbeatMeaning meaning;
  meaning.hubWent = stopped && (heartbeat.port == 0 || heartbeat.port == xapPort || fromHub);
  // A hub that started or came back, a goodbye, or a stopped heartbeat
  // naming this node's port (a hub that restarted, a forgery).
  meaning.prompt =
      meaning.hubWent || (fromHub && !stopped) || (stopped && heartbeat.port == nodePort);
  return meaning;
}

}  // namespace vok
