#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

// A subcommand's command line: options with values, flags, and the rest in
// order. Anything it does not know is an error with a clear message.
struct ToolArguments {
  std::map<std::string, std::string> options;
  std::set<std::string> flags;
  std::vector<std::string> positional;
  std::string error;

  bool Has(const std::string& name) const { return options.count(name) || flags.count(name); }
  std::string Get(const std::string& name, const std::string& fallback = {}) const {
    auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
  }
};

ToolArguments ParseToolArguments(const std::vector<std::string>& arguments,
                                 const std::set<std::string>& withValue,
                                 const std::set<std::string>& flags);

// A whole number from digits alone (no sign, no exponent, no spaces)
// within the range; false otherwise.
bool ParseWholeNumber(std::string_view text, long long least, long long most, long long& value);

// A port number, 1 to 65535; false when the text is not one.
bool ParsePort(std::string_view text, int& port);

// "HOST:PORT" into its parts; false when it is not that.
bool SplitHostPort(const std::string& text, std::string& host, int& port);

}  // namespace vok
