/*
 * Hints are chosen from the report's wording: only reports about the RF port get one, and the
 * checks run in order, so a PID in use wins over a permission error, which wins over a missing
 * device.
 */
#include "shell/FailureHint.h"

#include <QSerialPortInfo>

namespace vok {

std::string FailureHint(std::string_view report,
                        const std::function<std::vector<std::string>()>& listSerialPorts) {
  bool aboutThePort = report.find("OpenRFPort") != std::string_view::npos ||
                      report.find("for RF") != std::string_view::npos;
  if (!aboutThePort) return {};
  if (size_t pid = report.find("in use by another program (PID "); pid != std::string_view::npos) {
    // 31 is the length of the searched phrase; for "(PID 1234)" this leaves 1234, or the rest of
    // the report when no bracket closes it.
    std::string_view number = report.substr(pid + 31);
    number = number.substr(0, number.find(')'));
    return "the program with PID " + std::string(number) +
           " holds the port; stop it or choose another port";
  }
  if (report.find("Permission denied") != std::string_view::npos ||
      report.find("permission") != std::string_view::npos) {
    return "the user needs the serial group: sudo adduser $USER dialout, then log in again";
  }
  if (report.find("No such") != std::string_view::npos) {
    // Called only on this branch, so no listing happens for other failures.
    std::vector<std::string> serialPorts = listSerialPorts();
    if (serialPorts.empty()) return "this computer has no serial ports";
    std::string list;
    for (const std::string& port : serialPorts) list += (list.empty() ? "" : " ") + port;
    return "serial ports here: " + list;
  }
  return {};
}

std::vector<std::string> ListSerialPorts() {
  std::vector<std::string> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    ports.push_back(info.systemLocation().toStdString());
  }
  return ports;
}

}  // namespace vok
