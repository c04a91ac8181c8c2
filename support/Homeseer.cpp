/*
 * Gives the program its settings, its error log and a table of named devices, all under one base
 * folder. Each settings call builds a fresh IniTool on base/Config/file, so nothing is cached
 * between calls and each save rewrites the whole file. Devices sit in a vector of name and record
 * pairs, searched in order by exact name; calls on an unknown name read a default or do nothing.
 */
#include "support/Homeseer.h"

#include <filesystem>
#include <fstream>

#include "support/FastString.h"
#include "support/IniTool.h"
#include "support/LocalTime.h"
#include "support/PathText.h"
#include "support/TextSplit.h"

namespace vok {

// logFile_ is built from basePath_ rather than basePath, because basePath has already been moved
// from; this relies on basePath_ being declared before logFile_.
Homeseer::Homeseer(Reports& reports, std::string basePath)
    : reports_(reports),
      basePath_(std::move(basePath)),
      logFile_(JoinPath(basePath_, {"Data", "xapvokCM17A.txt"})) {}

std::string Homeseer::SettingsFile(std::string_view file) const {
  return JoinPath(basePath_, {"Config", file});
}

std::string Homeseer::GetIniSetting(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, std::string_view file) {
  IniTool settings(reports_);
  settings.Load(SettingsFile(file));
  return settings.Read(section, key, defaultValue);
}

void Homeseer::SaveIniSetting(std::string_view section, std::string_view key,
                              std::string_view value, std::string_view file) {
  IniTool settings(reports_);
  // Loading first keeps every other key of the file when Save writes it all back.
  settings.Load(SettingsFile(file));
  settings.WriteKey(section, key, value);
  settings.Save();
}

std::string Homeseer::GetINISection(std::string_view section, std::string_view file) {
  IniTool settings(reports_);
  settings.Load(SettingsFile(file));
  FastString builder;
  // Keys returns key names in upper case, and one empty name for a section without keys, so the
  // builder is never empty and substr(1) cannot throw; that case yields "=".
  for (const std::string& key : settings.Keys(section)) {
    builder.Add('\0');
    builder.Add(key);
    builder.Add('=');
    builder.Add(settings.Read(section, key, ""));
  }
  // Each pair was preceded by a NUL; dropping the first one leaves NULs only between pairs, as in
  // A=1, NUL, B=2.
  return builder.Value().substr(1);
}

void Homeseer::Writelog(std::string_view first, std::string_view second) {
  // The log is created by the error log's first line, never here.
  if (!std::filesystem::exists(logFile_)) {
    throw XapError(kErrorFileAccess, "Log file not found: " + logFile_);
  }
  std::ofstream file(logFile_, std::ios::binary | std::ios::app);
  file << FormatLocalTime(std::chrono::system_clock::now()) << '\t' << first << '\t' << second
       << "\r\n";
  // Closing before the fail check also catches a write that fails only when the buffer is flushed.
  file.close();
  if (file.fail()) throw XapError(kErrorFileAccess, "Cannot write log file " + logFile_);
}

Device* Homeseer::FindDevice(std::string_view name) {
  // Searches in insertion order; NewDevice and LoadDeviceTable keep names unique, so at most one
  // entry can match.
  for (auto& [key, device] : devices_) {
    if (key == name) return &device;
  }
  return nullptr;
}

const Device* Homeseer::FindDevice(std::string_view name) const {
  return const_cast<Homeseer*>(this)->FindDevice(name);
}

int32_t Homeseer::DeviceExists(std::string_view name) const {
  return FindDevice(name) != nullptr ? 1 : -1;
}

int32_t Homeseer::NewDevice(std::string_view name) {
  if (FindDevice(name) != nullptr) {
    throw XapError(kErrorDuplicateKey, "Device already in the table: " + std::string(name));
  }
  devices_.emplace_back(std::string(name), Device{});
  return 0;
}

void Homeseer::SetDeviceValue(std::string_view name, int32_t value) {
  if (Device* device = FindDevice(name)) device->DeviceValue = value;
}

int32_t Homeseer::DeviceValue(std::string_view name) const {
  const Device* device = FindDevice(name);
  return device != nullptr ? device->DeviceValue : 0;
}

void Homeseer::SetDeviceString(std::string_view name, std::string_view text) {
  if (Device* device = FindDevice(name)) device->DeviceString = text;
}

std::string Homeseer::DeviceString(std::string_view name) const {
  const Device* device = FindDevice(name);
  return device != nullptr ? device->DeviceString : std::string();
}

void Homeseer::SetDeviceStatus(std::string_view name, int16_t status) {
  if (Device* device = FindDevice(name)) device->DeviceStatus = status;
}

int16_t Homeseer::DeviceStatus(std::string_view name) const {
  const Device* device = FindDevice(name);
  return device != nullptr ? device->DeviceStatus : int16_t(0);
}

void Homeseer::SetDeviceLastChange(std::string_view name,
                                   std::chrono::system_clock::time_point when) {
  if (Device* device = FindDevice(name)) device->DeviceLastChange = when;
}

std::chrono::system_clock::time_point Homeseer::DeviceLastChange(std::string_view name) const {
  const Device* device = FindDevice(name);
  return device != nullptr ? device->DeviceLastChange : std::chrono::system_clock::time_point{};
}

std::string Homeseer::StringItem(std::string_view text, int position, std::string_view delimiter) {
  // A position of 2 returns pieces[1]; a position past the last piece, or an empty text, returns
  // empty.
  if (position < 1) throw XapError(kErrorSubscript, "Position must be at least 1");
  if (text.empty()) return {};
  std::vector<std::string> pieces = SplitText(text, delimiter);
  // IsArrayAllocated is true for any list that exists, so only the size check can reject here.
  if (!IsArrayAllocated(&pieces) || size_t(position) > pieces.size()) return {};
  return pieces[size_t(position) - 1];
}

void Homeseer::LoadDeviceTable() {
  IniTool settings(reports_);
  settings.Load(SettingsFile("vokTemperature.ini"));
  std::vector<std::string> keys = settings.Keys("Database");
  if (!IsArrayAllocated(&keys)) return;
  for (std::string name : keys) {
    // "/[" lets a device name begin with "[" without reading as a header.
    for (size_t at = name.find("/["); at != std::string::npos; at = name.find("/[", at)) {
      name.replace(at, 2, "[");
    }
    // Keys returns one empty name for a section without keys; it is skipped here.
    if (name.empty()) continue;
    std::string upper = name;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    // Names are stored upper-cased while FindDevice compares case-sensitively, so later lookups
    // must use the upper-case name; a name already present is skipped.
    if (FindDevice(upper) == nullptr) devices_.emplace_back(upper, Device{});
  }
}

}  // namespace vok
