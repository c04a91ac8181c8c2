#pragma once

#include <QSocketNotifier>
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

 private:
  std::function<void(int)> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace vok
