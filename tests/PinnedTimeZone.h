#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vok::testing {

// Puts the process in a fixed time zone for one test, so that a local time
// is a known text whatever zone the machine is in; the old zone comes back
// at the end.
class PinnedTimeZone {
 public:
  explicit PinnedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~PinnedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  PinnedTimeZone(const PinnedTimeZone&) = delete;
  PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// 2026-12-12 13:26:30 UTC: 14:26:30 in the zone "CET-1".
inline std::chrono::system_clock::time_point PinnedInstant() {
  using namespace std::chrono;
  return sys_days{year{2026} / 12 / 12} + hours{13} + minutes{26} + seconds{30};
}

}  // namespace vok::testing
