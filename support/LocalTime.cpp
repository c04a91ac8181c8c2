/*
 * Converts a clock instant to local calendar fields with the platform's reentrant call, then
 * prints them zero-padded as year-month-day hour:minute:second.
 */
#include "support/LocalTime.h"

#include <cstdio>
#include <ctime>

namespace vok {

std::string FormatLocalTime(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace vok
