// What the transmitter did, told to the network.
#include "connector/Connector.h"
#include "xap/SendData.h"
#include "xap/XapGlobal.h"

namespace vok {

void Connector::FrameSent(std::string_view device, int16_t code, const std::string* count) {
  const std::string& word = X10Commands.at(size_t(code));
  std::string data =
      count == nullptr
          ? JoinSendData({{"Event", word}, {"Device", device}})
          : JoinSendData({{"Event", word}, {"Device", device}, {"Brightness", *count}});
  global_.SendXap("", "xAP-x10.Event", "xAP-x10.Event", data);
}

// Notices and failures are about the port itself, even when a request
// brought them about.
void Connector::RFNotice(std::string_view text) {
  OwnCauseScope cause(global_);
  global_.SendEventLog(kProgramTag, text);
}

void Connector::RFRefusal(std::string_view text, std::string_view readable) {
  global_.SendEventLog(kProgramTag, text, true, readable);
}

void Connector::RFFailure(std::string_view text, std::string_view readable) {
  OwnCauseScope cause(global_);
  global_.ReportFailure(text, readable);
}

ErrorState& Connector::PendingError() {
  return global_.Errors;
}

std::chrono::steady_clock::time_point Connector::RFNow() {
  return global_.SteadyClock();
}

}  // namespace vok
