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
// refused" refuses every device still open. A dim or bright is confirmed
// by its one event, or, from a connector that dims by steps, by the unit's
// on event and then an event a step. A command to whole houses is followed
// per house, under the first device naming it, and shown as the house.
class X10Tracker {
 public:
  enum class Outcome { Open, Sent, Refused };
  struct Device {
    std::string name;   // as sent, and as the connector names it
    std::string label;  // as shown
    Outcome outcome = Outcome::Open;
    std::string reason;
    bool stepping = false;  // its on event came: the steps follow
    int steps = 0;
  };

  // The devices as sent; the count of a dim or bright.
  X10Tracker(const std::vector<std::string>& devices, std::string command,
             std::string targetPattern, int count = 0);

  // Takes one message heard; true when it settled a device.
  bool Hear(const XapMessage& message);
  // Whether the message is news from the target connector (an event or a
  // report), which shows it is at work on the queue.
  bool IsNews(const XapMessage& message) const;
  bool AllSettled() const;
  // Refuses every device still open (the request could not be sent).
  void RefuseOpen(const std::string& reason);
  // "<device> <command>: sent", ": refused: <reason>" or ": no answer".
  std::vector<std::string> Lines() const;
  // 0 all sent, 1 any refused, 3 any still open.
  int Status() const;

 private:
  Device* FirstOpen(std::string_view name, bool stepping);
  bool Dimming() const { return command_ == "dim" || command_ == "bright"; }

  std::vector<Device> devices_;
  std::string command_;
  std::string target_;
  int steps_ = 0;  // the steps a connector that dims by steps sends
};

}  // namespace vok
