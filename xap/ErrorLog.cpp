#include "xap/ErrorLog.h"

#include <cstdio>
#include <fstream>

#include "support/PathText.h"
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
  std::string line = FormatErrorLogLine(first, text, Errors.Error());
  Errors.Clear();

  bool written = false;
  // Before the base folder is known there is no log file to write.
  if (!BasePath.empty()) {
    std::ofstream file(ErrorLogPath(), std::ios::binary | std::ios::app);
    if (file) {
      file << line << "\r\n";
      file.close();
      written = !file.fail();
    }
  }
  // A line the file did not take still reaches the user.
  if (EchoErrorLog || !written) std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace vok
