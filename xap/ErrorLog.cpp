#include "xap/ErrorLog.h"

#include <cstdio>
#include <fstream>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/FileSafety.h"
#include "support/PathText.h"
#include "support/TextEscape.h"
#include "xap/XapGlobal.h"

namespace vok {

std::string FormatErrorLogLine(std::string_view first, std::string_view text,
                               const PendingError& error) {
  std::string line;
  line.reserve(first.size() + text.size() + error.description.size() + 16);
  line.append(first).append(" ").append(text).append(" ");
  line.append(std::to_string(error.label)).append(" ").append(error.description);
  return line;
}

std::string XapGlobal::ErrorLogPath() const {
  return JoinPath(BasePath, {"Data", std::string(kProgramTag) + ".txt"});
}

void XapGlobal::LogError(std::string_view first, std::string_view text) {
  // What a peer's datagram caused is the peer's fault: a warning.
  LogLine(first, text, NetworkInput > 0 ? LinePriority::Warning : LinePriority::Failure);
}

void XapGlobal::LogWarning(std::string_view first, std::string_view text) {
  LogLine(first, text, LinePriority::Warning);
}

void XapGlobal::LogLine(std::string_view first, std::string_view text, LinePriority priority) {
  // Log lines carry network text (device names, data texts): escaped, they
  // stay one line each.
  std::string line = EscapeControlCharacters(FormatErrorLogLine(first, text, Errors.Error()));
  Errors.Clear();
  if (AdmitLogLine(line)) WriteLogLine(line, priority);
}

bool XapGlobal::AdmitLogLine(std::string_view line) {
  // A minute that ended before its timer ran closes here.
  FlushLogSummaries();
  if (LogLimit.Admit(line, NetworkInput > 0, SteadyClock())) return true;
  if (ScheduleLogSummary) {
    if (auto due = LogLimit.NextSummaryDue()) ScheduleLogSummary(*due);
  }
  return false;
}

void XapGlobal::FlushLogSummaries(bool all) {
  for (const std::string& summary : LogLimit.TakeSummaries(SteadyClock(), all)) {
    WriteLogLine(FormatErrorLogLine(kProgramTag, summary, {}), LinePriority::Warning);
  }
  if (all || !ScheduleLogSummary) return;
  if (auto due = LogLimit.NextSummaryDue()) ScheduleLogSummary(*due);
}

void XapGlobal::WriteLogLine(const std::string& line, LinePriority priority) {
  bool written = false;
  // Before the base folder is known there is no log file to write.
  if (!BasePath.empty()) {
#ifndef _WIN32
    int file = OpenForAppend(ErrorLogPath(), RunningUser);
    if (file >= 0) {
      std::string record = line + "\r\n";
      written = write(file, record.data(), record.size()) == ssize_t(record.size());
      written = close(file) == 0 && written;
    }
#else
    std::ofstream file(ErrorLogPath(), std::ios::binary | std::ios::app);
    if (file) {
      file << line << "\r\n";
      file.close();
      written = !file.fail();
    }
#endif
  }
  // A line the file did not take still reaches the user.
  if ((EchoErrorLog && echoLogLines_) || !written) SayLine(line, priority);
}

void XapGlobal::SayLine(const std::string& line, LinePriority priority) {
  std::string text = JournalPriorities ? JournalPrefix(priority) + line : line;
  if (WriteStandardError) {
    WriteStandardError(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

}  // namespace vok
