#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vok {

class XapMessage;

// What `xap x10` hears of each device of its request: an xAP-x10.Event with
// the same Event word and Device text from a source matching the target
// confirms it; a Homeseer.Event "RFSendOnOff <device> ..." or
// "RFSendDimBright <device> ..." refuses it; "Readmessage <N> more devices
// refused" refuses every device still open.
class X10Tracker {
 public:
  enum class Outcome { Open, Sent, Refused };
  struct Device {
    std::string name;
    Outcome outcome = Outcome::Open;
    std::string reason;
  };

  X10Tracker(std::vector<std::string> devices, std::string command, std::string targetPattern);

  // Takes one message heard; true when it settled a device.
  bool Hear(const XapMessage& message);
  bool AllSettled() const;
  // "<device> <command>: sent", ": refused: <reason>" or ": no answer".
  std::vector<std::string> Lines() const;
  // 0 all sent, 1 any refused, 3 any still open.
  int Status() const;

 private:
  Device* FirstOpen(std::string_view name);

  std::vector<Device> devices_;
  std::string command_;
  std::string target_;
};

}  // namespace vok
