// The connector's reaction to received messages.
#include "connector/Connector.h"
#include "support/NumberText.h"
#include "support/TextCase.h"
#include "xap/SendData.h"
#include "xap/XapGlobal.h"
#include "xap/XapMessage.h"

namespace vok {

void Connector::Readmessage(std::string text) {
  XapMessage message(&global_);
  message.Init("");
  message.Reset();
  message.FromXap(std::move(text));
  try {
    // A transmitter that is closed (pulled out, or not there at start-up)
    // is tried again at the request; without a port setting there is none.
    if (IsX10RequestFor(message.msgClass(), message.msgTarget(), global_.XapSource)) {
      // Without a port setting there is no transmitter and nothing is sent.
      if (RF.RFDevice) HandleX10Request(message);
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
  std::string command = ToLowerAscii(message.GetItem("xAP-X10.request", "command"));
  bool dimming = command == "dim" || command == "bright";
  if (!dimming && command != "on" && command != "off") return;
  X10Function code =
      dimming ? (command == "bright" ? kX10Bright : kX10Dim) : (command == "on" ? kX10On : kX10Off);
  shell_.SwapIcons();
  std::optional<int16_t> count;
  if (dimming) {
    count = RoundToInt16(ReadLeadingNumber(message.GetItem("xAP-X10.request", "count")));
    if (!count) throw XapError(kErrorOverflow, "Overflow");
  }

  // A device list is read up to its 256th piece, and only the first few
  // refusals are reported one by one: one datagram of commas would
  // otherwise become tens of thousands of reports.
  RF.RefusalReportsLeft = kRefusalReports;
  RF.RefusalsUnreported = 0;
  std::string devices = message.GetItem("xAP-X10.request", "device");
  long ignored = 0;
  size_t pieces = 0;
  for (std::string_view rest = devices; !devices.empty();) {
    size_t comma = rest.find(',');
    std::string_view device = rest.substr(0, comma);
    if (pieces < kMaxDevicesPerRequest) {
      ++pieces;
      if (RF.StopRequested && RF.StopRequested()) break;  // the rest is neither sent nor reported
      if (dimming) {
        RF.RFSendDimBright(device, code, *count);
      } else {
        RF.RFSendOnOff(device, code);
      }
    } else {
      ++ignored;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  long unreported = RF.RefusalsUnreported + ignored;
  RF.RefusalReportsLeft = -1;
  RF.RefusalsUnreported = 0;
  if (unreported > 0) {
    global_.SendEventLog(
        kProgramTag, "Readmessage " + std::to_string(unreported) + " more devices refused", true);
  }
}

namespace {

// The reply goes to the query's source: one that is empty, a pattern or
// holds a control character would make the reply's target line match
// everyone or carry a line of the sender's choosing.
bool IsReplyAddress(std::string_view source) {
  if (source.empty()) return false;
  for (char c : source) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte == 127 || c == '*' || c == '>') return false;
  }
  return true;
}

}  // namespace

void Connector::HandleEcho(const XapMessage& message) {
  if (!TargetAccepted(message)) return;
  if (!IsReplyAddress(message.msgSource())) return;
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
