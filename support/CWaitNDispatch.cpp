/*
 * Passes a number of milliseconds on the calling thread, either through the injected PassTime or
 * on a condition variable that Cancel wakes. Each wait ends by calling Cancel and then OnTimer.
 */
#include "support/CWaitNDispatch.h"

#include "support/ErrorState.h"

namespace vok {

CWaitNDispatch::CWaitNDispatch(PassTime passTime) : passTime_(std::move(passTime)) {}

CWaitNDispatch::~CWaitNDispatch() {
  Cancel();
}

void CWaitNDispatch::wait(int32_t waitMilliseconds) {
  if (waitMilliseconds == 0) return;
  if (waiting_) throw XapError(kWaitReentrancyError, kWaitReentrancyText);
  waiting_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clears a Cancel left over from an earlier wait, so that it does not end this one at once.
    cancelled_ = false;
  }
  struct EndWait {
    bool& waiting;
    ~EndWait() { waiting = false; }
  } endWait{waiting_};

  // A negative time has already passed: the wait ends at once.
  std::chrono::milliseconds duration(waitMilliseconds > 0 ? waitMilliseconds : 0);
  if (passTime_) {
    passTime_(duration);
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate ignores spurious wakeups; the wait returns at the timeout or when cancelled_
    // is set.
    wake_.wait_for(lock, duration, [this] { return cancelled_; });
  }
  Cancel();
  if (OnTimer) OnTimer();
}

void CWaitNDispatch::Cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  wake_.notify_all();
}

}  // namespace vok
