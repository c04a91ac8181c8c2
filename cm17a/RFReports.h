#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/ErrorState.h"

namespace vok {

// What the RF side tells the program. The transmitter fills in what
// happened; the program decides how it is told (the connector turns a frame
// into an "xAP-x10.Event" and a refusal into an event-log message), so the
// transmitter knows nothing of xAP.
class RFReports {
 public:
  virtual ~RFReports() = default;

  // One frame went out for a device: its X10 function code, and the count
  // of a dim or bright request (null for on and off).
  virtual void FrameSent(std::string_view device, int16_t code, const std::string* count) = 0;
  // A notice of the port's fortunes, such as "Port 1 opened for RF", or a
  // failed step named by a trap (with the pending error).
  virtual void RFNotice(std::string_view text) = 0;
  // A request the transmitter could not carry out (with the pending error).
  // The text is what travels and is logged; the readable one, when given,
  // is what a person is shown (see ReadableStatus).
  virtual void RFRefusal(std::string_view text, std::string_view readable = {}) = 0;
  // A failure the user must see: written to the error log and reported.
  virtual void RFFailure(std::string_view text, std::string_view readable = {}) = 0;
  // The error a trap caught and has not yet reported.
  virtual ErrorState& PendingError() = 0;
  // The clock that paces reopening a lost port.
  virtual std::chrono::steady_clock::time_point RFNow() = 0;
};

}  // namespace vok
