#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cm17a/SerialLines.h"
#include "cm17a/X10Decoder.h"
#include "support/ErrorState.h"

namespace vok {

// A CM17A on a port that exists only in memory: it takes the driver's line
// changes, timestamps each one and decodes them as the device would. Tests
// use it as the oracle for the driver; --simulate uses it to show frames.
class SimulatedCM17A final : public SerialLines {
 public:
  using Clock = std::function<int64_t()>;  // microseconds

  explicit SimulatedCM17A(Clock clock = nullptr);

  void Open(const std::string& portSetting) override;
  bool IsOpen() const override { return open_; }
  void SetDtr(bool up) override;
  void SetRts(bool up) override;
  void Close() override { open_ = false; }

  const std::vector<LineChange>& Changes() const { return changes_; }
  // Whether Changes() and the decoder keep everything (tests read it back);
  // the program's simulated CM17A, which may run for months, keeps nothing.
  void KeepHistory(bool keep) {
    keepHistory_ = keep;
    decoder_.KeepFrames = keep;
  }
  void ForgetHistory() {
    changes_.clear();
    decoder_.ForgetFrames();
  }
  X10Decoder& Decoder() { return decoder_; }
  const X10Decoder& Decoder() const { return decoder_; }
  const std::string& OpenedPort() const { return port_; }
  int Opens() const { return opens_; }

  // Faults to play: opening fails (a port in use), or every line change
  // fails from the given change on (an adapter pulled out mid-frame).
  std::optional<XapError> OpenFault;
  std::optional<XapError> LineFault;
  size_t LineFaultAfter = 0;

 private:
  void Change(bool dtr, bool rts);

  Clock clock_;
  bool open_ = false;
  int opens_ = 0;
  std::string port_;
  bool dtr_ = true;
  bool rts_ = true;
  bool keepHistory_ = true;
  size_t changeCount_ = 0;
  std::vector<LineChange> changes_;
  X10Decoder decoder_;
};

// The system's monotonic clock in microseconds.
int64_t MonotonicMicroseconds();

}  // namespace vok
