/*
 * Recognizes an xAP heartbeat by its first line, "xap-hbeat" in any case. It then reads the class,
 * source, interval and port items from the lines that follow, up to a line that is just "}" or the
 * end of the text. Any other text gives nullopt.
 */
#include "tools/xap/HeartbeatInfo.h"

#include <charconv>

#include "support/TextCase.h"

namespace vok {

namespace {

// The whole text must be a number; "60s" or an empty value gives the fallback.
int ReadNumber(std::string_view text, int fallback) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return (error == std::errc() && end == text.data() + text.size()) ? value : fallback;
}

}  // namespace

std::optional<HeartbeatInfo> ParseHeartbeat(std::string_view text) {
  size_t lineEnd = text.find('\n');
  std::string_view first = text.substr(0, lineEnd);
  // Lines may end in CRLF; the '\r' is dropped before comparing.
  if (first.ends_with('\r')) first.remove_suffix(1);
  if (!EqualsIgnoringCase(TrimSpaces(first), "xap-hbeat")) return std::nullopt;
  HeartbeatInfo info;
  while (lineEnd != std::string_view::npos) {
    text.remove_prefix(lineEnd + 1);
    lineEnd = text.find('\n');
    std::string_view line = text.substr(0, lineEnd);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Reading stops at the first closing brace, so items after the first block are ignored.
    if (line == "}") break;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // Item names match in any case; the class is lower-cased and the source is kept as written.
    std::string name = ToLowerAscii(TrimSpaces(line.substr(0, equals)));
    std::string_view value = TrimSpaces(line.substr(equals + 1));
    if (name == "class") {
      info.xapClass = ToLowerAscii(value);
    } else if (name == "source") {
      info.source = value;
    } else if (name == "interval") {
      // An interval that is not a number counts as 60, and a bad port counts as 0.
      info.intervalSeconds = ReadNumber(value, 60);
    } else if (name == "port") {
      info.port = ReadNumber(value, 0);
    }
  }
  return info;
}

}  // namespace vok
