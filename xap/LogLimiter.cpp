/*
 * Rate-limits log lines, each text on its own and network-caused lines in all. Admit keeps a
 * window per line prefix, counting repeats written and left out. TakeSummaries turns ended windows
 * into summary texts for the lines left out and drops them. NextSummaryDue gives the earliest such
 * end, so a timer can fetch it.
 */
#include "xap/LogLimiter.h"

namespace vok {

bool LogLimiter::Admit(std::string_view line, bool fromNetwork, Clock::time_point now) {
  // Lines that differ only far out count as one: the table stays small
  // whatever a peer puts into a line.
  line = line.substr(0, kKeyLength);
  auto found = windows_.find(line);
  // A window whose minute passed with nothing left out restarts; one with lines left out waits for
  // TakeSummaries to report it.
  if (found != windows_.end() && now - found->second.start >= kWindow && found->second.left == 0) {
    windows_.erase(found);  // a quiet minute: the line starts afresh
    found = windows_.end();
  }
  Window* window = nullptr;
  if (found != windows_.end()) {
    window = &found->second;
  } else if (windows_.size() < kTrackedLines) {
    window = &windows_.emplace(std::string(line), Window{now}).first->second;
  }

  // With the table full, a new line has no window and passes the same-line limit.
  bool allowed = window == nullptr || window->written < kSameLineLimit;
  if (allowed && fromNetwork) {
    if (!networkStarted_ || now - networkStart_ >= kWindow) {
      networkStarted_ = true;
      networkStart_ = now;
      networkWritten_ = 0;
    }
    allowed = networkWritten_ < kNetworkLineLimit;
    // The 101st network line within a minute of the window's first is refused and, when tracked,
    // counted as left out.
    if (allowed) ++networkWritten_;
  }
  if (window != nullptr) {
    if (allowed) {
      ++window->written;
    } else {
      ++window->left;
    }
  }
  return allowed;
}

std::vector<std::string> LogLimiter::TakeSummaries(Clock::time_point now, bool all) {
  std::vector<std::string> summaries;
  for (auto it = windows_.begin(); it != windows_.end();) {
    const Window& window = it->second;
    // A window still inside its minute stays unless all is set.
    if (!all && now - window.start < kWindow) {
      ++it;
      continue;
    }
    if (window.left > 0) {
      summaries.push_back("Log lines left out: " + std::to_string(window.left) + ": " + it->first);
    }
    it = windows_.erase(it);
  }
  return summaries;
}

std::optional<LogLimiter::Clock::time_point> LogLimiter::NextSummaryDue() const {
  std::optional<Clock::time_point> due;
  for (const auto& [line, window] : windows_) {
    if (window.left == 0) continue;
    Clock::time_point end = window.start + kWindow;
    if (!due || end < *due) due = end;
  }
  return due;
}

}  // namespace vok
