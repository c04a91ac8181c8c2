#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vok {

// The reentrancy error of a wait started while the same object waits.
inline constexpr int32_t kWaitReentrancyError = int32_t(0x800403E9u);
inline constexpr const char* kWaitReentrancyText =
    "This function is not reentrant. If you want to wait for a second period use a new object";

// A wait of a given number of milliseconds on the calling thread. The
// program's own timers and socket notifications stay queued until it
// returns: the thread blocks, it does not run the event loop. Cancel ends a
// wait early (from another thread, or from the time source in a test).
class CWaitNDispatch {
 public:
  // How a wait passes its time. By default it blocks on a condition
  // variable that Cancel wakes; tests give a fake that returns at once.
  using PassTime = std::function<void(std::chrono::milliseconds)>;

  explicit CWaitNDispatch(PassTime passTime = nullptr);
  ~CWaitNDispatch();
  CWaitNDispatch(const CWaitNDispatch&) = delete;
  CWaitNDispatch& operator=(const CWaitNDispatch&) = delete;

  bool IsWaiting() const { return waiting_; }
  // Returns when the time has passed or the wait was cancelled, then raises
  // OnTimer. A wait of 0 returns at once without OnTimer. Throws XapError
  // (kWaitReentrancyError) when this object is already waiting.
  void wait(int32_t waitMilliseconds);
  void Cancel();

  std::function<void()> OnTimer;

 private:
  PassTime passTime_;
  bool waiting_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool cancelled_ = false;
};

}  // namespace vok
