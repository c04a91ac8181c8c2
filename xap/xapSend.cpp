// The transport's sending: heartbeats and composed messages.
#include <cmath>

#include "xap/Heartbeat.h"
#include "xap/SendData.h"
#include "xap/xap.h"

namespace vok {

void xap::Transmit(std::string_view datagram) {
  if (!sendSocket_->Send(datagram, sendHost_, settings_.XapPort)) {
    SocketFailure failure = sendSocket_->LastError();
    throw XapError(failure.number, failure.description);
  }
}

void xap::SendHeartbeat(int seconds) {
  seconds = ClampHeartbeatInterval(seconds);
  hbeatTimer_.setInterval(seconds * 1000);
  if (seconds > 0) {
    hbeatTimer_.start();
  } else {
    hbeatTimer_.stop();
  }
  announced_ = true;
  Transmit(heartbeatHead_ + std::to_string(seconds) + heartbeatTail_);
}

void xap::HBeatTimer_Timer() {
  // Every tick: the announced interval is ten ticks, but a hub that started
  // or restarted since the last heartbeat must not wait ten minutes.
  heartbeatTicks_ = (heartbeatTicks_ + 1) % 10;
  CheckHubSilence();
  try {
    SendHeartbeat(int(std::lround(hbeatTimer_.interval() / 1000.0)));
  } catch (...) {
    // The timer keeps running: the next heartbeat may get through.
    global_.Errors.CatchCurrent(20);
    global_.LogError(kProgramTag, "HBeatTimer_Timer");
  }
}

std::string xap::SendXap(std::string_view target, std::string_view xapClass,
                         std::string_view section, std::string_view data,
                         std::string_view subaddress, std::string_view uid) {
  int label = 10;
  try {
    std::string text =
        ComposeSendMessage(global_, target, xapClass, section, data, subaddress, uid);
    label = 50;
    Transmit(text);
    return {};
  } catch (...) {
    global_.Errors.CatchCurrent(label);
    const PendingError& error = global_.Errors.Error();
    std::string result = std::to_string(error.label) + " " + error.description;
    // Callers do not look at the result: the log is the only trace of a
    // message that did not go out.
    global_.LogError(kProgramTag, "xap.SendXap " + std::string(xapClass));
    return result;
  }
}

}  // namespace vok
