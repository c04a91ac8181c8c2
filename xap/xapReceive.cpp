// The transport's receive path: filter, queue and batched delivery.
#include "support/TextCase.h"
#include "xap/xap.h"

namespace vok {

void xap::Winsock1_DataArrival(std::string datagram) {
  receiveBuffer_ = std::move(datagram);
  ProcessReceivedMessage();
}

void xap::Winsock2_DataArrival(std::string datagram) {
  receiveBuffer_ = std::move(datagram);
  ProcessReceivedMessage();
}

void xap::ProcessReceivedMessage() {
  int label = 10;
  try {
    bool isXapMessage =
        receiveBuffer_.size() >= 8 &&
        EqualsIgnoringCase(std::string_view(receiveBuffer_).substr(0, 8), "xap-head");
    if (filterHeartbeats_ && !isXapMessage) return;
    label = 20;
    receivedMessages_.push_back(receiveBuffer_);
    label = 30;
    // An armed timer is left running: a steady stream of datagrams must not
    // keep postponing the delivery of the first.
    if (!receiveTimer_.isActive()) receiveTimer_.start();
  } catch (...) {
    global_.Errors.CatchCurrent(label);
    global_.LogError(kProgramTag, "ProcessReceivedMessage");
  }
}

void xap::ReceiveTimer_Timer() {
  receiveTimer_.stop();
  if (messageCallback_ != nullptr) messageCallback_->onMessage();
}

std::string xap::GetMessage() {
  if (receivedMessages_.empty()) return {};
  std::string message = std::move(receivedMessages_.front());
  receivedMessages_.pop_front();
  return message;
}

}  // namespace vok
