// The transport's receive path: filter, bounded queue and batched delivery.
#include "support/TextCase.h"
#include "xap/XapMessage.h"
#include "xap/xap.h"

namespace vok {

namespace {

constexpr std::chrono::seconds kDropReportInterval{60};

}  // namespace

void xap::Winsock1_DataArrival(std::string datagram, std::string sender) {
  receiveBuffer_ = std::move(datagram);
  ProcessReceivedMessage(sender);
}

void xap::Winsock2_DataArrival(std::string datagram, std::string sender) {
  receiveBuffer_ = std::move(datagram);
  ProcessReceivedMessage(sender);
}

void xap::ProcessReceivedMessage(const std::string& sender) {
  int label = 10;
  try {
    std::string_view start = std::string_view(receiveBuffer_).substr(0, 8);
    bool isXapMessage = start.size() == 8 && EqualsIgnoringCase(start, "xap-head");
    // Heartbeats tell whether a hub relays to this node; they are not
    // handed on.
    if (start.size() == 8 && EqualsIgnoringCase(start, "xap-hbea")) HearHeartbeat(sender);
    if (filterHeartbeats_ && !isXapMessage) return;
    label = 20;
    // A flood must not take all memory, nor bury the requests meant for
    // this node under its own: both are bounded, and what does not fit is
    // dropped and counted.
    bool request = IsRequestForThisNode(receiveBuffer_);
    if (queuedBytes_ + receiveBuffer_.size() > kQueueBytes ||
        (request && queuedRequests_ >= kQueuedRequests)) {
      CountDrop();
      return;
    }
    queuedBytes_ += receiveBuffer_.size();
    if (request) ++queuedRequests_;
    receivedMessages_.push_back({std::move(receiveBuffer_), request});
    receiveBuffer_.clear();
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
  QueuedDatagram message = std::move(receivedMessages_.front());
  receivedMessages_.pop_front();
  queuedBytes_ -= message.text.size();
  if (message.request) --queuedRequests_;
  return std::move(message.text);
}

bool xap::IsRequestForThisNode(std::string_view datagram) const {
  HeaderFields header = ScanHeader(datagram);
  return IsX10RequestFor(header.xapClass, header.target, global_.XapSource);
}

void xap::CountDrop() {
  ++droppedDatagrams_;
  // The count goes to the log at most once a minute: at once when the last
  // report is that old, else when the minute is over.
  std::chrono::steady_clock::time_point now = global_.SteadyClock();
  if (!lastDropReport_ || now - *lastDropReport_ >= kDropReportInterval) {
    ReportDrops();
  } else if (!dropReportTimer_.isActive()) {
    auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*lastDropReport_ + kDropReportInterval - now);
    dropReportTimer_.start(wait);
  }
}

void xap::ReportDrops() {
  dropReportTimer_.stop();
  if (droppedDatagrams_ == 0) return;
  lastDropReport_ = global_.SteadyClock();
  global_.Errors.Clear();
  global_.LogWarning(kProgramTag, "Receive queue full: " + std::to_string(droppedDatagrams_) +
                                      " datagrams dropped");
  droppedDatagrams_ = 0;
}

}  // namespace vok
