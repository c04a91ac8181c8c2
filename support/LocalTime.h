#pragma once

#include <chrono>
#include <string>

namespace vok {

// The program's one date-and-time text: local time as 2026-12-12 14:26:30,
// unambiguous in every locale and sortable.
std::string FormatLocalTime(std::chrono::system_clock::time_point time);

}  // namespace vok
