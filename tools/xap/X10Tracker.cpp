/*
 * Follows each device of one x10 request through the messages the connector sends back, marking it
 * sent or refused until none is open. The constructor builds the list in request order, merging a
 * house command to one entry per house letter. Hear matches events and refusal logs against the
 * first open entry of the same name, and RunX10 reads Lines and Status after its event loop ends.
 * Only sources matching the target pattern count, in IsNews and in Hear.
 */
#include "tools/xap/X10Tracker.h"

#include <algorithm>

#include "support/ReadableStatus.h"
#include "support/TextCase.h"
#include "xap/XapMessage.h"

namespace vok {

namespace {

bool IsHouseCommand(std::string_view command) {
  return command == "all_units_off" || command == "all_lights_on" || command == "all_lights_off";
}

// The most steps a connector sends one device.
constexpr int kMaxDimSteps = 32;

// A refusal's reason for people: the driver's status as a sentence, also
// after the connector's "Port <p> is not open: ".
std::string ReadableReason(std::string_view reason) {
  // For a reason such as 'Port 3 is not open: <status>', the text up to and including ': ' is kept
  // and only the status after it is made readable; without that text, the whole reason is the
  // status.
  constexpr std::string_view kNotOpen = " is not open: ";
  size_t at = reason.find(kNotOpen);
  if (at == std::string_view::npos) return ReadableStatus(reason);
  size_t status = at + kNotOpen.size();
  return std::string(reason.substr(0, status)) + ReadableStatus(reason.substr(status));
}

}  // namespace

// The count is clamped to 0..32, so a COUNT of 40 waits for at most 32 step events. The command is
// lowered so that event words compare to it.
X10Tracker::X10Tracker(const std::vector<std::string>& devices, std::string command,
                       std::string targetPattern, int count)
    : command_(ToLowerAscii(command)),
      target_(std::move(targetPattern)),
      steps_(std::clamp(count, 0, kMaxDimSteps)) {
  bool houses = IsHouseCommand(command_);
  for (const std::string& name : devices) {
    std::string label = name;
    if (houses) {
      // A house command labels each device with its upper-cased first character and drops later
      // devices of a house already listed. So A1,a3,B2 gives labels A and B, tracked under the
      // names A1 and B2.
      label = std::string(1, char(std::toupper(static_cast<unsigned char>(name.at(0)))));
      bool known = std::any_of(devices_.begin(), devices_.end(),
                               [&](const Device& device) { return device.label == label; });
      if (known) continue;
    }
    devices_.push_back({name, label, Outcome::Open, {}, false, 0});
  }
}

// Returns the first still-open device with that name and stepping state, so duplicate names are
// settled one event at a time, in list order.
X10Tracker::Device* X10Tracker::FirstOpen(std::string_view name, bool stepping) {
  for (Device& device : devices_) {
    if (device.outcome == Outcome::Open && device.name == name && device.stepping == stepping) {
      return &device;
    }
  }
  return nullptr;
}

bool X10Tracker::IsNews(const XapMessage& message) const {
  return XapMessage::CompareAddress(target_, message.msgSource()) &&
         (message.CompareClass("xAP-x10.Event") || message.CompareClass("Homeseer.Event"));
}

bool X10Tracker::Hear(const XapMessage& message) {
  // Messages from other sources never settle anything, whatever they say.
  if (!XapMessage::CompareAddress(target_, message.msgSource())) return false;
  if (message.CompareClass("xAP-x10.Event")) {
    std::string word = ToLowerAscii(message.GetItem("xAP-x10.Event", "Event"));
    std::string name = message.GetItem("xAP-x10.Event", "Device");
    // For a dim or bright, an 'on' event moves the first open, non-stepping device of that name to
    // stepping. It settles that device at once only when no steps are expected (COUNT 0).
    if (Dimming() && word == "on") {
      // A connector that dims by steps addresses the unit first.
      Device* device = FirstOpen(name, false);
      if (device == nullptr) return false;
      device->stepping = true;
      if (steps_ > 0) return false;
      device->outcome = Outcome::Sent;
      return true;
    }
    // Otherwise the event word must equal the command. A stepping device settles after steps_
    // matching events, so COUNT 3 needs three 'dim' events after the 'on'. A device never seen
    // stepping is settled by its one event.
    if (word != command_) return false;
    Device* device = FirstOpen(name, true);
    if (device != nullptr) {
      if (++device->steps < steps_) return false;
    } else {
      device = FirstOpen(name, false);
      if (device == nullptr) return false;
    }
    device->outcome = Outcome::Sent;
    return true;
  }
  if (!message.CompareClass("Homeseer.Event")) return false;
  // Refusals arrive as log lines in the Data item of the Event.Log block.
  std::string data = message.GetItem("Event.Log", "Data");
  // This summary refuses every device still open, and returns true only if it changed one.
  if (data.starts_with("Readmessage ") && data.ends_with(" more devices refused")) {
    bool settled = false;
    for (Device& device : devices_) {
      if (device.outcome != Outcome::Open) continue;
      device.outcome = Outcome::Refused;
      device.reason = "too many devices refused";
      settled = true;
    }
    return settled;
  }
  // A refusal names the device after the operation word and a space. The trimmed text after the
  // name is the reason, and only the first open device of that name is refused.
  for (std::string_view operation : {"RFSendOnOff ", "RFSendDimBright "}) {
    if (!data.starts_with(operation)) continue;
    std::string_view rest = std::string_view(data).substr(operation.size());
    for (Device& device : devices_) {
      if (device.outcome != Outcome::Open || !rest.starts_with(device.name + " ")) continue;
      device.outcome = Outcome::Refused;
      device.reason = ReadableReason(TrimSpaces(rest.substr(device.name.size() + 1)));
      return true;
    }
  }
  return false;
}

void X10Tracker::RefuseOpen(const std::string& reason) {
  for (Device& device : devices_) {
    if (device.outcome != Outcome::Open) continue;
    device.outcome = Outcome::Refused;
    device.reason = reason;
  }
}

bool X10Tracker::AllSettled() const {
  return std::none_of(devices_.begin(), devices_.end(),
                      [](const Device& device) { return device.outcome == Outcome::Open; });
}

std::vector<std::string> X10Tracker::Lines() const {
  std::vector<std::string> lines;
  for (const Device& device : devices_) {
    // The lines follow the request's device order, one per tracked entry, which means one per
    // house for a house command.
    std::string line = device.label + " " + command_ + ": ";
    switch (device.outcome) {
      case Outcome::Sent:
        line += "sent";
        break;
      case Outcome::Refused:
        line += "refused: " + device.reason;
        break;
      case Outcome::Open:
        line += "no answer";
        break;
    }
    lines.push_back(line);
  }
  return lines;
}

int X10Tracker::Status() const {
  bool refused = false;
  bool open = false;
  for (const Device& device : devices_) {
    refused = refused || device.outcome == Outcome::Refused;
    open = open || device.outcome == Outcome::Open;
  }
  // Refused outranks open: a single refused device gives 1 even if others never answered.
  return refused ? 1 : open ? 3 : 0;
}

}  // namespace vok
