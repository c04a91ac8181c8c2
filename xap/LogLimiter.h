#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

// Keeps the error log from growing without bound when the same failure
// repeats, as it does when a peer floods the node with one bad datagram:
// a line is written at most 10 times a minute, and the repeats left out are
// counted in one summary line when the minute ends. Lines caused by network
// input are further held to 100 a minute in all.
class LogLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{60};
  static constexpr int kSameLineLimit = 10;
  static constexpr int kNetworkLineLimit = 100;
  // Distinct lines counted at once; beyond it, new lines are written
  // without a count (network lines still within the overall limit).
  static constexpr size_t kTrackedLines = 256;
  static constexpr size_t kKeyLength = 512;

  // Whether the line may be written now.
  bool Admit(std::string_view line, bool fromNetwork, Clock::time_point now);
  // The texts of the summary lines whose minute has ended ("Log lines left
  // out: N: <line>"), or of all of them when `all` is set (at shutdown).
  std::vector<std::string> TakeSummaries(Clock::time_point now, bool all = false);
  // When the next summary falls due, if one is waiting.
  std::optional<Clock::time_point> NextSummaryDue() const;

 private:
  struct Window {
    Clock::time_point start;
    int written = 0;
    long left = 0;
  };

  std::map<std::string, Window, std::less<>> windows_;
  Clock::time_point networkStart_{};
  int networkWritten_ = 0;
  bool networkStarted_ = false;
};

}  // namespace vok
