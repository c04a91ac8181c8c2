/*
 * Splits a subcommand's arguments into known options, flags and positional words, and reads port
 * and whole-number text with std::from_chars.
 */
#include "tools/xap/ToolArguments.h"

#include <charconv>

namespace vok {

ToolArguments ParseToolArguments(const std::vector<std::string>& arguments,
                                 const std::set<std::string>& withValue,
                                 const std::set<std::string>& flags) {
  ToolArguments parsed;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A word is an option only if it starts with '-', is longer than one character and holds no
    // '='. So '-' alone and NAME=VALUE items stay positional, and '--class=x' is positional too.
    if (argument.size() > 1 && argument[0] == '-' && argument.find('=') == std::string::npos) {
      if (withValue.count(argument)) {
        if (i + 1 >= arguments.size()) {
          parsed.error = argument + " needs a value";
          return parsed;
        }
        // The next word is taken whole as the value, even when it starts with '-'; a repeated
        // option keeps its last value.
        parsed.options[argument] = arguments[++i];
      } else if (flags.count(argument)) {
        parsed.flags.insert(argument);
      } else {
        parsed.error = "unknown option '" + argument + "'";
        return parsed;
      }
    } else {
      parsed.positional.push_back(argument);
    }
  }
  return parsed;
}

bool ParseWholeNumber(std::string_view text, long long least, long long most, long long& value) {
  // At most 18 digits keeps the number below 10^18, inside long long, before from_chars runs.
  if (text.empty() || text.size() > 18) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && value >= least && value <= most;
}

bool ParsePort(std::string_view text, int& port) {
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(text.data(), last, port);
  // end == last rejects trailing text such as '80x'; a leading '-' parses, but the range check
  // then rejects it.
  return error == std::errc() && end == last && port > 0 && port <= 65535;
}

bool SplitHostPort(const std::string& text, std::string& host, int& port) {
  // Splitting at the last colon leaves the host whole; an empty host (':3639') fails here, and an
  // empty port fails in ParsePort.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  return ParsePort(std::string_view(text).substr(colon + 1), port);
}

}  // namespace vok
