/*
 * Implements the in-memory CM17A. Open and Change enforce the port's rules and any injected
 * faults. Each accepted change is timestamped, kept when history is on, and fed to the decoder.
 */
#include "cm17a/SimulatedCM17A.h"

#include <chrono>

namespace vok {

int64_t MonotonicMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

SimulatedCM17A::SimulatedCM17A(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(MonotonicMicroseconds)) {}

void SimulatedCM17A::Open(const std::string& portSetting) {
  if (!SerialDeviceFor(portSetting)) {
    throw XapError(kErrorNoSuchPort, "No such serial port: " + portSetting);
  }
  if (OpenFault) throw *OpenFault;
  open_ = true;
  ++opens_;
  port_ = portSetting;
}

void SimulatedCM17A::SetDtr(bool up) {
  Change(up, rts_);
}

void SimulatedCM17A::SetRts(bool up) {
  Change(dtr_, up);
}

void SimulatedCM17A::Change(bool dtr, bool rts) {
  if (!open_) throw XapError(kErrorPortNotOpen, "The serial port is not open");
  // With LineFaultAfter 3, the first three changes succeed and every later one throws, leaving the
  // recorded lines as they were.
  if (LineFault && changeCount_ >= LineFaultAfter) throw *LineFault;
  dtr_ = dtr;
  rts_ = rts;
  ++changeCount_;
  LineChange change{clock_(), dtr, rts};
  if (keepHistory_) changes_.push_back(change);
  decoder_.Feed(change);
}

}  // namespace vok
