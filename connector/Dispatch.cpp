// The connector's reaction to received messages.
#include "connector/Connector.h"
#include "support/NumberText.h"
#include "support/TextCase.h"
#include "support/TextSplit.h"
#include "xap/SendData.h"
#include "xap/XapGlobal.h"
#include "xap/XapMessage.h"

namespace vok {

void Connector::Readmessage(std::string_view text) {
  XapMessage message(&global_);
  message.Init("");
  message.Reset();
  message.FromXap(text);
  try {
    if (message.CompareClass("xAP-X10.request") && RF.RFReady) {
      HandleX10Request(message);
    } else if (message.CompareClass("RID.Echo")) {
      HandleEcho(message);
    } else if (message.CompareClass("Homeseer.Role")) {
      HandleRole(message);
    } else if (message.CompareClass("Homeseer.Config")) {
      HandleConfig(message);
    }
  } catch (...) {
    global_.Errors.CatchCurrent(10);
    global_.SendEventLog(kProgramTag, "Readmessage");
  }
}

bool Connector::TargetAccepted(const XapMessage& message) const {
  // Addressed to this node, or to nobody in particular (no target line, or
  // a pattern such as "*" or ">").
  return message.CompareTarget(global_.XapSource) || message.CompareTarget(kUnknown);
}

void Connector::HandleX10Request(const XapMessage& message) {
  if (!TargetAccepted(message)) return;
  std::vector<std::string> devices = SplitText(message.GetItem("xAP-X10.request", "device"), ",");
  std::string command = ToLowerAscii(message.GetItem("xAP-X10.request", "command"));
  if (command == "dim" || command == "bright") {
    int16_t code = command == "bright" ? 5 : 4;
    shell_.SwapIcons();
    std::optional<int16_t> count =
        RoundToInt16(ReadLeadingNumber(message.GetItem("xAP-X10.request", "count")));
    if (!count) throw XapError(kErrorOverflow, "Overflow");
    for (const std::string& device : devices) RF.RFSendDimBright(device, code, *count);
  } else if (command == "on" || command == "off") {
    int16_t code = command == "on" ? 2 : 3;
    shell_.SwapIcons();
    for (const std::string& device : devices) RF.RFSendOnOff(device, code);
  }
}

void Connector::HandleEcho(const XapMessage& message) {
  if (!TargetAccepted(message)) return;
  std::string query = message.GetItem("Echo.Query", "Query");
  if (query == kUnknown) return;
  global_.SendXap(message.msgSource(), "RID.Echo", "Echo.Response",
                  JoinSendData({{"Response", ToLowerAscii(query)}}));
}

void Connector::HandleRole(const XapMessage& message) {
  if (!TargetAccepted(message)) return;
  std::string role = ToLowerAscii(message.GetItem("Role.Query", "Role"));
  if (role != "application" && role != "any") return;
  global_.SendXap(
      "", "Homeseer.Role", "Role.Notification",
      JoinSendData({{"Role", "Application"}, {"Path", global_.ExePath}, {"Form", "SetupForm"}}));
}

void Connector::HandleConfig(const XapMessage& message) {
  // Any target that addresses this kind of connector; the path picks the copy.
  if (!message.CompareTarget("vok.cm17a.*") && !message.CompareTarget(kUnknown)) return;
  std::string form = ToLowerAscii(message.GetItem("Config.Form", "Form"));
  std::string path = ToLowerAscii(message.GetItem("Config.Form", "Path"));
  if (form == "setupform" && path == ToLowerAscii(global_.ExePath)) shell_.ShowSetupForm();
}

}  // namespace vok
