/*
 * Converts ComPort settings into driver port strings, and those into device names. PortForDriver
 * normalises what people type, SerialDeviceFor maps the result to a device, and
 * DescribePortSetting chains the two for display.
 */
#include <filesystem>

#include "cm17a/SerialLines.h"
#include "support/NumberText.h"
#include "support/TextCase.h"

namespace vok {

std::optional<std::string> SerialDeviceFor(std::string_view portSetting) {
  std::string_view setting = portSetting;
  while (!setting.empty() && setting.front() == ' ') setting.remove_prefix(1);
  if (setting.starts_with('/')) {
    std::error_code error;
    std::filesystem::path device = std::filesystem::canonical(std::string(setting), error);
    // A path that does not resolve is opened as given, and fails there.
    return error ? std::string(setting) : device.string();
  }
  // Example: "3" gives COM3 on Windows and /dev/ttyS2 elsewhere, while "0" or a negative number
  // gives nothing.
  std::optional<int16_t> number = RoundToInt16(ReadLeadingNumber(setting));
  if (!number || *number < 1) return std::nullopt;
#ifdef _WIN32
  return "COM" + std::to_string(*number);
#else
  return "/dev/ttyS" + std::to_string(*number - 1);
#endif
}

namespace {

bool AllDigits(std::string_view text) {
  // An empty text is not a port number.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// ttyUSB0, ttyACM1, serial0, rfcomm0: a device name under /dev.
bool IsDeviceName(std::string_view text) {
  // Requiring a leading letter keeps a setting like "1x" out of the /dev names, so it is read as
  // its leading number instead.
  if (text.empty() || !IsLetter(text.front())) return false;
  for (char c : text) {
    if (!IsLetter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> PortForDriver(std::string_view setting) {
  std::string_view text = TrimSpaces(setting);
  if (AllDigits(text)) return std::string(text);
  // Example: " com4 " gives "4". "COMx" is not a port number, and because it is all letters it
  // becomes "/dev/COMx".
  if (text.size() > 3 && EqualsIgnoringCase(text.substr(0, 3), "COM") &&
      AllDigits(text.substr(3))) {
    return std::string(text.substr(3));
  }
  if (text.starts_with('/')) return std::string(text);
  if (IsDeviceName(text)) return "/dev/" + std::string(text);
  std::optional<int16_t> number = RoundToInt16(ReadLeadingNumber(text));
  if (!number) return std::nullopt;
  return std::to_string(*number);
}

std::string DescribePortSetting(std::string_view setting) {
  std::optional<std::string> port = PortForDriver(setting);
  std::optional<std::string> device = port ? SerialDeviceFor(*port) : std::nullopt;
  return device ? *device : "no serial port";
}

}  // namespace vok
