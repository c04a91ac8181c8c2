#pragma once

#include <string>
#include <string_view>

#include "support/ErrorState.h"

namespace vok {

// One error-log line without its line end: first, text, the label and the
// description, separated by single spaces. With no error pending the label
// is 0 and the description empty, so the line ends in " 0 ".
std::string FormatErrorLogLine(std::string_view first, std::string_view text,
                               const PendingError& error);

}  // namespace vok
