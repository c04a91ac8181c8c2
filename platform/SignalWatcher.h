#pragma once

#include <QSocketNotifier>
#include <chrono>
#include <functional>
#include <memory>

namespace vok {

// Turns SIGINT and SIGTERM into a call on the event loop, where shutdown can
// run in order; a signal handler itself may do almost nothing.
class SignalWatcher {
 public:
  explicit SignalWatcher(std::function<void(int signal)> onSignal);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // True once a signal has come: work that holds the event loop up (a
  // message pass, a transmission) asks this to stop early.
  bool Pending() const;
  // Waits for the time, or until a signal comes; the signal stays for the
  // event loop. Safe to call with no watcher in place (a plain wait).
  void WaitUnlessSignalled(std::chrono::milliseconds time) const;

 private:
  std::function<void(int)> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace vok
