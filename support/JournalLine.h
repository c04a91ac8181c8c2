#pragma once

#include <string>

namespace vok {

// How much a line on standard error matters. Under systemd the journal reads
// it from a "<n>" at the start of the line (sd-daemon's prefixes), so that
// `journalctl -p err` shows the failures and `-p warning` the warnings too.
enum class LinePriority { Failure = 3, Warning = 4, Notice = 6 };

inline std::string JournalPrefix(LinePriority priority) {
  return "<" + std::to_string(int(priority)) + ">";
}

}  // namespace vok
