#include "xap/EventLog.h"

#include <optional>

#include "support/LocalTime.h"
#include "xap/SendData.h"
#include "xap/XapGlobal.h"

namespace vok {

std::string BuildEventLogData(std::string_view time, std::string_view type, std::string_view data) {
  return JoinSendData({{"Time", time}, {"Type", type}, {"Data", data}});
}

void XapGlobal::SendEventLog(std::string_view type, std::string_view data) {
  std::string text(data);
  if (Errors.IsPending()) {
    const PendingError& error = Errors.Error();
    text.append(" Line ").append(std::to_string(error.label)).append(" ");
    text.append(error.description);
    Errors.Clear();
  }
  SendXap("", "Homeseer.Event", "Event.Log",
          BuildEventLogData(FormatLocalTime(Clock()), type, text));
}

void XapGlobal::ReportFailure(std::string_view text) {
  std::optional<PendingError> pending;
  if (Errors.IsPending()) pending = Errors.Error();
  LogError(kProgramTag, text);
  if (pending) Errors.Raise(pending->label, pending->number, pending->description);
  SendEventLog(kProgramTag, text);
}

}  // namespace vok
