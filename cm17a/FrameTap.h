#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cm17a/SerialLines.h"
#include "cm17a/X10Decoder.h"

namespace vok {

// A serial port that also reads its own line changes as the CM17A does, so
// that every frame sent to a real transmitter can be shown (--verbose) the
// way the simulated one shows its frames.
class FrameTap final : public SerialLines {
 public:
  FrameTap(std::unique_ptr<SerialLines> port, std::function<void(const X10Frame&)> onFrame);

  void Open(const std::string& portSetting) override { port_->Open(portSetting); }
  bool IsOpen() const override { return port_->IsOpen(); }
  void SetDtr(bool up) override;
  void SetRts(bool up) override;
  void Close() override { port_->Close(); }

 private:
  void Record();

  std::unique_ptr<SerialLines> port_;
  X10Decoder decoder_;
  bool dtr_ = true;
  bool rts_ = true;
};

}  // namespace vok
