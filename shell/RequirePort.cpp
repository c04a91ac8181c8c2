#include "shell/RequirePort.h"

#include <filesystem>

#include "connector/Connector.h"
#include "support/IniTool.h"
#include "support/PathText.h"
#include "xap/XapGlobal.h"

namespace vok {

std::string ConnectorSettingsFile(const std::string& basePath) {
  return JoinPath(basePath, {"Config", std::string(kSettingsFile)});
}

bool HasPortSetting(const std::string& settingsFile) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(settingsFile, error)) return false;
  XapGlobal quiet;  // a file that cannot be read names no port: nothing to report here
  quiet.WriteStandardError = [](const std::string&) {};
  IniTool settings(quiet);
  try {
    settings.Load(settingsFile);
  } catch (...) {
    return false;
  }
  return !settings.Read("General", "ComPort", "").empty();
}

}  // namespace vok
