/*
 * Sends event-log messages over xAP and reports failures. SendEventLog appends any pending error
 * as " Line <label> <description>", clears it, and records a failure with its time. It may echo
 * one rate-limited line to standard error before sending the Event.Log message. ReportFailure
 * writes the error log first and keeps the pending error across that, so the event-log message
 * still carries it.
 */
#include "xap/EventLog.h"

#include <optional>

#include "support/LocalTime.h"
#include "support/TextEscape.h"
#include "xap/SendData.h"
#include "xap/XapGlobal.h"

namespace vok {

std::string BuildEventLogData(std::string_view time, std::string_view type, std::string_view data) {
  return JoinSendData({{"Time", time}, {"Type", type}, {"Data", data}});
}

void XapGlobal::SendEventLog(std::string_view type, std::string_view data) {
  SendEventLog(type, data, Errors.IsPending());
}

void XapGlobal::SendEventLog(std::string_view type, std::string_view data, bool failure,
                             std::string_view shown) {
  std::string text(data);
  // The shown text replaces data only in LastFailure and on standard error; the xAP message always
  // carries data.
  std::string shownText(shown.empty() ? data : shown);
  if (Errors.IsPending()) {
    const PendingError& error = Errors.Error();
    std::string line = " Line " + std::to_string(error.label) + " " + error.description;
    text += line;
    shownText += line;
    Errors.Clear();
  }
  if (failure) {
    LastFailure = shownText;
    LastFailureTime = Clock();
  }
  if (EchoEventLog) {
    // What travels only over xAP also reaches journalctl: one line a report.
    std::string line = std::string(kProgramTag) + ": " + EscapeControlCharacters(shownText);
    if (HintFor) {
      std::string hint = HintFor(text);
      if (!hint.empty()) line += " (hint: " + hint + ")";
    }
    // Goes through the error log's limiter, so a flood of one report is held back here as well.
    if (AdmitLogLine(line)) SayLine(line, failure ? LinePriority::Failure : LinePriority::Notice);
  }
  SendXap("", "Homeseer.Event", "Event.Log",
          BuildEventLogData(FormatLocalTime(Clock()), type, text));
}

void XapGlobal::ReportFailure(std::string_view text) {
  ReportFailure(text, {});
}

void XapGlobal::ReportFailure(std::string_view text, std::string_view shown) {
  std::optional<PendingError> pending;
  if (Errors.IsPending()) pending = Errors.Error();
  // The event-log message below gives the report's one line on standard
  // error; the log line is not echoed as well.
  echoLogLines_ = !EchoEventLog;
  LogError(kProgramTag, text);
  echoLogLines_ = true;
  // LogError clears the pending error, so the saved one is raised again for SendEventLog to
  // append.
  if (pending) Errors.Raise(pending->label, pending->number, pending->description);
  SendEventLog(kProgramTag, text, true, shown);
}

}  // namespace vok
