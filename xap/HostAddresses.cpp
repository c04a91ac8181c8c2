#include "xap/HostAddresses.h"

#include <QNetworkInterface>

namespace vok {

std::vector<std::string> OrderHostAddresses(const std::vector<HostInterface>& interfaces) {
  std::vector<std::string> external;
  std::vector<std::string> loopback;
  for (const HostInterface& interface : interfaces) {
    if (!interface.up) continue;
    for (const std::string& address : interface.ipv4) {
      bool isLoopback = interface.loopback || address.starts_with("127.");
      (isLoopback ? loopback : external).push_back(address);
    }
  }
  external.insert(external.end(), loopback.begin(), loopback.end());
  return external;
}

std::optional<std::vector<std::string>> ReadHostAddresses() {
  // Resolving the host name would give only what the hosts file says (often
  // 127.0.1.1 on Linux) and leave the node on loopback, so the list comes
  // from the interfaces themselves.
  std::vector<HostInterface> interfaces;
  for (const QNetworkInterface& found : QNetworkInterface::allInterfaces()) {
    HostInterface& interface = interfaces.emplace_back();
    interface.up = found.flags().testFlag(QNetworkInterface::IsUp);
    interface.loopback = found.flags().testFlag(QNetworkInterface::IsLoopBack);
    for (const QNetworkAddressEntry& entry : found.addressEntries()) {
      if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
      interface.ipv4.push_back(entry.ip().toString().toStdString());
    }
  }
  return OrderHostAddresses(interfaces);
}

}  // namespace vok
