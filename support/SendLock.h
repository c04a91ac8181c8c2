#pragma once

namespace vok {

// The one process-wide lock that keeps each power-up and each byte the
// CM17A driver clocks out in one piece. It is recursive for the thread that
// holds it. Usable between LockInitialize and LockDelete; the driver's
// creation and destruction call them.
void LockInitialize();
void LockDelete();
void LockEnter();
void LockLeave();
bool LockIsInitialized();

// Holds the lock for a scope, so that a failure inside never leaves it held.
class SendLockGuard {
 public:
  SendLockGuard() { LockEnter(); }
  ~SendLockGuard() { LockLeave(); }
  SendLockGuard(const SendLockGuard&) = delete;
  SendLockGuard& operator=(const SendLockGuard&) = delete;
};

}  // namespace vok
