#include "tools/xap/X10Tracker.h"

#include "support/TextCase.h"
#include "xap/XapMessage.h"

namespace vok {

X10Tracker::X10Tracker(std::vector<std::string> devices, std::string command,
                       std::string targetPattern)
    : command_(ToLowerAscii(command)), target_(std::move(targetPattern)) {
  for (std::string& name : devices) devices_.push_back({std::move(name), Outcome::Open, {}});
}

X10Tracker::Device* X10Tracker::FirstOpen(std::string_view name) {
  for (Device& device : devices_) {
    if (device.outcome == Outcome::Open && device.name == name) return &device;
  }
  return nullptr;
}

bool X10Tracker::Hear(const XapMessage& message) {
  if (!XapMessage::CompareAddress(target_, message.msgSource())) return false;
  if (message.CompareClass("xAP-x10.Event")) {
    if (ToLowerAscii(message.GetItem("xAP-x10.Event", "Event")) != command_) return false;
    Device* device = FirstOpen(message.GetItem("xAP-x10.Event", "Device"));
    if (device == nullptr) return false;
    device->outcome = Outcome::Sent;
    return true;
  }
  if (!message.CompareClass("Homeseer.Event")) return false;
  std::string data = message.GetItem("Event.Log", "Data");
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
  for (std::string_view operation : {"RFSendOnOff ", "RFSendDimBright "}) {
    if (!data.starts_with(operation)) continue;
    std::string_view rest = std::string_view(data).substr(operation.size());
    for (Device& device : devices_) {
      if (device.outcome != Outcome::Open || !rest.starts_with(device.name + " ")) continue;
      device.outcome = Outcome::Refused;
      device.reason = TrimSpaces(rest.substr(device.name.size() + 1));
      return true;
    }
  }
  return false;
}

bool X10Tracker::AllSettled() const {
  for (const Device& device : devices_) {
    if (device.outcome == Outcome::Open) return false;
  }
  return true;
}

std::vector<std::string> X10Tracker::Lines() const {
  std::vector<std::string> lines;
  for (const Device& device : devices_) {
    std::string line = device.name + " " + command_ + ": ";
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
  return refused ? 1 : open ? 3 : 0;
}

}  // namespace vok
