// The connector's reaction to received messages.
#include <algorithm>
#include <cctype>
#include <optional>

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

namespace {

// The commands a request may give, by their words.
std::optional<X10Function> FunctionFor(std::string_view command) {
  if (command == "on") return kX10On;
  if (command == "off") return kX10Off;
  if (command == "dim") return kX10Dim;
  if (command == "bright") return kX10Bright;
  if (command == "all_units_off") return kX10AllUnitsOff;
  if (command == "all_lights_on") return kX10AllLightsOn;
  if (command == "all_lights_off") return kX10AllLightsOff;
  return std::nullopt;
}

// Calls the step with each piece of a comma-separated list, the empty
// pieces too; it returns false to stop.
template <typename Step>
void ForEachPiece(std::string_view list, Step step) {
  if (list.empty()) return;
  for (std::string_view rest = list;;) {
    size_t comma = rest.find(',');
    if (!step(rest.substr(0, comma)) || comma == std::string_view::npos) return;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace

void Connector::HandleX10Request(const XapMessage& message) {
  std::optional<X10Function> code =
      FunctionFor(ToLowerAscii(message.GetItem("xAP-X10.request", "command")));
  if (!code) return;
  bool dimming = *code == kX10Dim || *code == kX10Bright;
  shell_.SwapIcons();
  std::optional<int16_t> count;
  if (dimming) {
    count = RoundToInt16(ReadLeadingNumber(message.GetItem("xAP-X10.request", "count")));
    if (!count) throw XapError(kErrorOverflow, "Overflow");
  }

  // A device list is read up to its 256th piece, one request sends at most
  // 256 frames, and only the first few refusals are reported one by one:
  // one datagram of commas would otherwise become tens of thousands of
  // reports.
  RF.RefusalReportsLeft = kRefusalReports;
  RF.RefusalsUnreported = 0;
  std::string devices = message.GetItem("xAP-X10.request", "device");
  long ignored = IsHouseFunction(*code) ? SendToHouses(devices, *code)
                                        : SendToUnits(devices, *code, count.value_or(0));
  long unreported = RF.RefusalsUnreported + ignored;
  RF.RefusalReportsLeft = -1;
  RF.RefusalsUnreported = 0;
  if (unreported > 0) {
    global_.SendEventLog(
        kProgramTag, "Readmessage " + std::to_string(unreported) + " more devices refused", true);
  }
}

bool Connector::Stopping() const {
  return RF.StopRequested && RF.StopRequested();
}

long Connector::SendToUnits(std::string_view devices, X10Function code, int16_t count) {
  bool dimming = code == kX10Dim || code == kX10Bright;
  bool steps = dimming && DimSteps;
  // By steps: the unit's on frame addresses it, then one frame a step.
  size_t framesEach = steps ? 1 + size_t(std::clamp<int16_t>(count, 0, kMaxDimSteps)) : 1;
  long ignored = 0;
  size_t pieces = 0;
  size_t frames = 0;
  bool stopped = false;
  ForEachPiece(devices, [&](std::string_view device) {
    if (pieces >= kMaxDevicesPerRequest || frames + framesEach > kMaxFramesPerRequest) {
      ++ignored;
      return true;
    }
    ++pieces;
    frames += framesEach;
    if (stopped || Stopping()) {
      stopped = true;  // the rest is neither sent nor reported
      return false;
    }
    if (steps) {
      if (!RF.RFSendOnOff(device, kX10On)) return true;
      for (size_t step = 1; step < framesEach; ++step) {
        if (Stopping() || !RF.RFSendDimBright(device, code, 1)) break;
      }
    } else if (dimming) {
      RF.RFSendDimBright(device, code, count);
    } else {
      RF.RFSendOnOff(device, code);
    }
    return true;
  });
  return stopped ? 0 : ignored;
}

long Connector::SendToHouses(std::string_view devices, X10Function code) {
  // One frame a house, in the order the houses first appear, reported
  // under the first piece that names the house.
  std::vector<std::pair<char, std::string_view>> houses;
  long ignored = 0;
  size_t pieces = 0;
  ForEachPiece(devices, [&](std::string_view device) {
    if (pieces++ >= kMaxDevicesPerRequest) {
      ++ignored;
      return true;
    }
    char house = device.empty() ? '\0' : char(std::toupper(static_cast<unsigned char>(device[0])));
    bool seen = std::any_of(houses.begin(), houses.end(),
                            [house](const auto& known) { return known.first == house; });
    if (!seen) houses.emplace_back(house, device);
    return true;
  });
  for (const auto& [house, device] : houses) {
    if (Stopping()) return 0;
    if (!HouseCommands) {
      // Not sent, and not dropped without a word either.
      RF.ReportRefusal("RFSendOnOff " + std::string(device) +
                       " house commands are off (set [X10] HouseCommands=1)");
      continue;
    }
    RF.RFSendOnOff(device, code);
  }
  return ignored;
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
