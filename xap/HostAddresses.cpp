#include <QNetworkInterface>

#include "xap/HostAddresses.h"

namespace vok {

std::optional<std::vector<std::string>> ReadHostAddresses() {
  // Resolving the host name would give only what the hosts file says (often
  // 127.0.1.1 on Linux) and leave the node on loopback, so the list comes
  // from the interfaces themselves.
  std::vector<std::string> external;
  std::vector<std::string> loopback;
  const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& interface : interfaces) {
    if (!interface.flags().testFlag(QNetworkInterface::IsUp)) continue;
    bool isLoopback = interface.flags().testFlag(QNetworkInterface::IsLoopBack);
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
      QHostAddress address = entry.ip();
      if (address.protocol() != QAbstractSocket::IPv4Protocol) continue;
      std::string text = address.toString().toStdString();
      (isLoopback || address.isLoopback() ? loopback : external).push_back(std::move(text));
    }
  }
  external.insert(external.end(), loopback.begin(), loopback.end());
  return external;
}

}  // namespace vok
