#pragma once

#include <string_view>

#include "support/ErrorState.h"
#include "support/FileSafety.h"

namespace vok {

// The program's failure and event reports as the support pieces use them:
// the pending error a trap fills, the error log, the event-log message and
// folder creation. The program's shared values provide them.
class Reports {
 public:
  virtual ~Reports() = default;

  // Appends one line to the error log, with the pending error; clears it.
  virtual void LogError(std::string_view first, std::string_view text) = 0;
  // Sends one event-log message, with the pending error; clears it.
  virtual void SendEventLog(std::string_view type, std::string_view data) = 0;
  // Creates the missing folders of a path, all but its last component.
  virtual void CreateFolders(std::string_view path) = 0;
  // Writes one failure to the error log and sends it as an event-log
  // message.
  virtual void ReportFailure(std::string_view text) = 0;

  // The user the program runs as: files are used under that user's rule on
  // symbolic links (see FileSafety.h). Tests give another user.
  unsigned RunningUser = CurrentUserId();

  // The error a trap caught and has not yet reported.
  ErrorState Errors;
};

}  // namespace vok
