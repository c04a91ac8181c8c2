/*
 * Passes every line change to the real port and feeds the changes the port accepted to a decoder,
 * which hands each complete frame to onFrame.
 */
#include "cm17a/FrameTap.h"

#include "cm17a/SimulatedCM17A.h"

namespace vok {

FrameTap::FrameTap(std::unique_ptr<SerialLines> port, std::function<void(const X10Frame&)> onFrame)
    : port_(std::move(port)) {
  decoder_.OnFrame = std::move(onFrame);
  decoder_.KeepFrames = false;
}

void FrameTap::SetDtr(bool up) {
  port_->SetDtr(up);  // only a change the port took is recorded
  dtr_ = up;
  Record();
}

void FrameTap::SetRts(bool up) {
  port_->SetRts(up);
  rts_ = up;
  Record();
}

void FrameTap::Record() {
  decoder_.Feed({MonotonicMicroseconds(), dtr_, rts_});
}

}  // namespace vok
