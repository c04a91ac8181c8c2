#include "support/SendLock.h"

#include <mutex>
#include <optional>

namespace vok {

namespace {

std::optional<std::recursive_mutex>& SendLock() {
  static std::optional<std::recursive_mutex> lock;
  return lock;
}

}  // namespace

void LockInitialize() {
  if (!SendLock()) SendLock().emplace();
}

void LockDelete() {
  SendLock().reset();
}

void LockEnter() {
  LockInitialize();  // a lock used before its creation is created then
  SendLock()->lock();
}

void LockLeave() {
  if (SendLock()) SendLock()->unlock();
}

bool LockIsInitialized() {
  return SendLock().has_value();
}

}  // namespace vok
