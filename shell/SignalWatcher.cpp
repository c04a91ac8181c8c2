/*
 * The handler only writes the signal number into a non-blocking pipe; the notifier then wakes on
 * the event loop, drains the pipe and calls onSignal_ once per byte read.
 */
#include "shell/SignalWatcher.h"

#include <fcntl.h>
#include <unistd.h>
#include <csignal>

namespace vok {

namespace {

int signalPipe[2] = {-1, -1};

void ForwardSignal(int signal) {
  unsigned char number = static_cast<unsigned char>(signal);
  // Only async-signal-safe calls here; a full pipe drops the signal, and
  // one is enough to shut down.
  [[maybe_unused]] ssize_t written = write(signalPipe[1], &number, 1);
}

}  // namespace

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  // The pipe is made once and shared by later watchers; if pipe2 fails, no handler is installed.
  if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    unsigned char number = 0;
    // The non-blocking read ends the loop once the pipe is empty instead of waiting.
    while (read(signalPipe[0], &number, 1) == 1) {
      if (onSignal_) onSignal_(number);
    }
  });
  struct sigaction action {};
  action.sa_handler = ForwardSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

}  // namespace vok
