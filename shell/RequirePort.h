#pragma once

#include <string>

namespace vok {

// For --require-port: the connector's settings file under the base folder,
// and whether it names a serial port (a ComPort key with a value). Reads
// only; creates nothing.
std::string ConnectorSettingsFile(const std::string& basePath);
bool HasPortSetting(const std::string& settingsFile);

}  // namespace vok
