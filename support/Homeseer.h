#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Device.h"
#include "support/Reports.h"

namespace vok {

// The host facade: the one way the program reaches its settings files, plus
// a small home-automation host interface (a log, a table of named devices,
// three folder paths and a string utility). It copies the base folder when
// it is created.
class Homeseer {
 public:
  Homeseer(Reports& reports, std::string basePath);

  // Settings: each call is one complete load (and save) of
  // base folder/Config/file by a fresh settings store.
  std::string GetIniSetting(std::string_view section, std::string_view key,
                            std::string_view defaultValue, std::string_view file);
  void SaveIniSetting(std::string_view section, std::string_view key, std::string_view value,
                      std::string_view file);
  // The section's KEY=value pairs separated by NUL; "=" for a section
  // without keys.
  std::string GetINISection(std::string_view section, std::string_view file);
  std::string SettingsFile(std::string_view file) const;

  // Appends "date-time TAB first TAB second" to the error log, which must
  // already exist. Throws XapError otherwise.
  void Writelog(std::string_view first, std::string_view second);

  const std::string& GetAppPath() const { return basePath_; }
  const std::string& GetHSPath() const { return basePath_; }
  const std::string& GetDBPath() const { return basePath_; }
  const std::string& LogFilePath() const { return logFile_; }

  // Devices, by exact (case-sensitive) name. Unknown names read as empty
  // and take no values; only NewDevice fails, on a name already present.
  int32_t DeviceExists(std::string_view name) const;
  int32_t NewDevice(std::string_view name);
  void SetDeviceValue(std::string_view name, int32_t value);
  int32_t DeviceValue(std::string_view name) const;
  void SetDeviceString(std::string_view name, std::string_view text);
  std::string DeviceString(std::string_view name) const;
  void SetDeviceStatus(std::string_view name, int16_t status);
  int16_t DeviceStatus(std::string_view name) const;
  void SetDeviceLastChange(std::string_view name, std::chrono::system_clock::time_point when);
  std::chrono::system_clock::time_point DeviceLastChange(std::string_view name) const;
  bool isOn(std::string_view name) const { return DeviceStatus(name) == 2; }
  bool isOff(std::string_view name) const { return DeviceStatus(name) == 3; }
  size_t DeviceCount() const { return devices_.size(); }

  // The piece at a position counted from 1 of a text split at a delimiter;
  // empty past the last piece. Throws XapError for a position below 1.
  static std::string StringItem(std::string_view text, int position, std::string_view delimiter);

 private:
  friend class HomeseerTestAccess;
  // Fills the device table from the Database section of vokTemperature.ini.
  // Nothing in the connector calls it.
  void LoadDeviceTable();

  Device* FindDevice(std::string_view name);
  const Device* FindDevice(std::string_view name) const;

  Reports& reports_;
  std::string basePath_;
  std::string logFile_;
  std::vector<std::pair<std::string, Device>> devices_;  // in the order added
};

// Whether a list has bounds: always, for a list that exists.
inline bool IsArrayAllocated(const std::vector<std::string>* list) {
  return list != nullptr;
}

}  // namespace vok
