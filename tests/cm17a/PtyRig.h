#pragma once

#include <termios.h>
#include <optional>
#include <string>
#include <vector>

#include "cm17a/X10Decoder.h"

namespace vok::testing {

// A pseudo-terminal standing in for a serial port: the program opens the
// slave side by its path as it would open /dev/ttyUSB0.
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  unsigned long long SlaveDevice() const { return slaveDevice_; }
  // The line settings as the port has them, read on the master side.
  termios Settings() const;

 private:
  int master_ = -1;
  std::string slavePath_;
  unsigned long long slaveDevice_ = 0;
};

// The preloaded line emulator, when this test program runs with it.
class LineRig {
 public:
  // Nothing when the library is not preloaded.
  static std::optional<LineRig> Find();
  // Emulates the lines of this pty from now on, with an empty log.
  void Watch(const Pty& pty) const;
  std::vector<LineChange> Changes() const;

 private:
  void (*watch_)(unsigned long long) = nullptr;
  size_t (*count_)() = nullptr;
  int (*get_)(size_t, int64_t*, int*, int*) = nullptr;
};

}  // namespace vok::testing
