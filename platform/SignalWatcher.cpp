#include "platform/SignalWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace vok {

namespace {

int signalPipe[2] = {-1, -1};
// Set by the handler and never cleared: every signal watched here asks for
// a shutdown, and work that holds the event loop up reads it cheaply
// between two messages.
volatile sig_atomic_t signalArrived = 0;

void ForwardSignal(int signal) {
  signalArrived = 1;
  unsigned char number = static_cast<unsigned char>(signal);
  // Only async-signal-safe calls here; a full pipe drops the signal, and
  // one is enough to shut down.
  [[maybe_unused]] ssize_t written = write(signalPipe[1], &number, 1);
}

}  // namespace

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    unsigned char number = 0;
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

bool SignalWatcher::Pending() const {
  return signalArrived != 0;
}

void SignalWatcher::WaitUnlessSignalled(std::chrono::milliseconds time) const {
  if (signalPipe[0] < 0) {
    std::this_thread::sleep_for(time);
    return;
  }
  // The pipe is only watched, never read here: the byte stays for the
  // event loop, which then runs the shutdown.
  auto deadline = std::chrono::steady_clock::now() + time;
  while (true) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd watch{signalPipe[0], POLLIN, 0};
    int ready = poll(&watch, 1, int(std::min<long long>(left.count(), 1 << 30)));
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) return;
  }
}

SignalWatcher::~SignalWatcher() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

}  // namespace vok
