/*
 * Each device the serial library lists is offered under the by-id link that resolves to it, or
 * under its own path when no link does.
 */
#include "shell/PortList.h"

#include <QSerialPortInfo>
#include <filesystem>
#include <map>

namespace vok {

std::vector<ListedPort> ListPortsForSetup(const std::string& byIdFolder) {
  namespace fs = std::filesystem;
  // Device -> its stable name.
  std::map<std::string, std::string> stable;
  std::error_code error;
  // A missing folder sets the error and yields no entries, so every port keeps its device path.
  for (const auto& entry : fs::directory_iterator(byIdFolder, error)) {
    fs::path device = fs::weakly_canonical(entry.path(), error);
    if (!error) stable[device.string()] = entry.path().string();
  }
  std::vector<ListedPort> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    std::string device = info.systemLocation().toStdString();
    auto named = stable.find(device);
    ports.push_back({named != stable.end() ? named->second : device, device});
  }
  return ports;
}

}  // namespace vok
