#include <filesystem>

#include "cm17a/SerialLines.h"
#include "support/NumberText.h"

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
  std::optional<int16_t> number = RoundToInt16(ReadLeadingNumber(setting));
  if (!number || *number < 1) return std::nullopt;
#ifdef _WIN32
  return "COM" + std::to_string(*number);
#else
  return "/dev/ttyS" + std::to_string(*number - 1);
#endif
}

}  // namespace vok
