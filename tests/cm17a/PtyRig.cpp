/*
 * Two helpers for the end-to-end serial tests. Pty opens a pseudo-terminal master and records the
 * slave's path and its device number. LineRig looks up the three functions that the preloaded line
 * emulator exports. Watch hands the slave's device number to the emulator and restarts its log.
 * Changes then copies that log out entry by entry, so Watch must come before the port is opened
 * and pulsed.
 */
#include "tests/cm17a/PtyRig.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace vok::testing {

Pty::Pty() {
  // O_NOCTTY stops the master from becoming this process's controlling terminal. grantpt and
  // unlockpt must succeed before the slave can be opened.
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("cannot make a pseudo-terminal");
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
  slavePath_ = name;
  struct stat status {};
  // st_rdev names the device whatever path opens it. The emulator compares it with fstat of each
  // ioctl descriptor.
  if (stat(name, &status) != 0) throw std::runtime_error("cannot stat the pty slave");
  slaveDevice_ = status.st_rdev;
}

Pty::~Pty() {
  if (master_ >= 0) close(master_);
}

termios Pty::Settings() const {
  termios settings{};
  // The termios settings are read from the master. If tcgetattr fails, the zeroed struct is
  // returned.
  tcgetattr(master_, &settings);
  return settings;
}

std::optional<LineRig> LineRig::Find() {
  LineRig rig;
  // RTLD_DEFAULT searches the global scope, and a library loaded through LD_PRELOAD is part of it.
  rig.watch_ =
      reinterpret_cast<void (*)(unsigned long long)>(dlsym(RTLD_DEFAULT, "vok_ptyrig_watch"));
  rig.count_ = reinterpret_cast<size_t (*)()>(dlsym(RTLD_DEFAULT, "vok_ptyrig_count"));
  rig.get_ = reinterpret_cast<int (*)(size_t, int64_t*, int*, int*)>(
      dlsym(RTLD_DEFAULT, "vok_ptyrig_get"));
  // All three functions must be present, otherwise no rig is found.
  if (!rig.watch_ || !rig.count_ || !rig.get_) return std::nullopt;
  return rig;
}

void LineRig::Watch(const Pty& pty) const {
  watch_(pty.SlaveDevice());
}

std::vector<LineChange> LineRig::Changes() const {
  std::vector<LineChange> changes;
  // The count is read once. Changes logged after this point are not included.
  size_t count = count_();
  for (size_t i = 0; i < count; ++i) {
    int64_t micros = 0;
    int dtr = 0;
    int rts = 0;
    get_(i, &micros, &dtr, &rts);
    changes.push_back({micros, dtr != 0, rts != 0});
  }
  return changes;
}

}  // namespace vok::testing
