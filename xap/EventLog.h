#pragma once

#include <string>
#include <string_view>

namespace vok {

// The data text of an event-log message: the items Time, Type and Data in
// the entry convention of the send data text.
std::string BuildEventLogData(std::string_view time, std::string_view type, std::string_view data);

}  // namespace vok
