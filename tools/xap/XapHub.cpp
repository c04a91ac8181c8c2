// xap hub: relays the xAP traffic arriving on port 3639 to the nodes on this
// computer that announced a port in their heartbeats.
#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <cstdio>
#include <set>

#include "support/LocalTime.h"
#include "tools/xap/HubRegistry.h"
#include "tools/xap/ToolArguments.h"
#include "tools/xap/XapTool.h"
#include "xap/HostAddresses.h"

namespace vok {

const char kHubUsage[] =
    "usage: xap hub [--listen ADDRESS] [--port PORT] [-v]\n"
    "\n"
    "An xAP hub for this computer. It receives on the xAP port, registers each\n"
    "node on this computer from its heartbeats (xap-hbeat.alive with a port\n"
    "item), and relays every message it receives to 127.0.0.1:port of every\n"
    "live node, the sender included. A node is dropped after two of its\n"
    "heartbeat intervals without a heartbeat, or at once on xap-hbeat.stopped.\n"
    "\n"
    "  --listen ADDRESS   the address to receive on (default: all interfaces)\n"
    "  --port PORT        the xAP port (default 3639)\n"
    "  -v                 print each relayed message\n";

namespace {

// This computer's IPv4 addresses, as numbers.
std::set<quint32> ThisComputersAddresses() {
  // When no address list can be read the set stays empty, and only loopback senders then count as
  // this computer.
  std::set<quint32> addresses;
  if (auto host = ReadHostAddresses()) {
    for (const std::string& address : *host) {
      addresses.insert(QHostAddress(QString::fromStdString(address)).toIPv4Address());
    }
  }
  return addresses;
}

}  // namespace

// Parses the options, binds the xAP port, then relays on the Qt event loop until a signal ends it;
// exit 2 for bad usage, 1 when the port cannot be bound.
int RunHub(const std::vector<std::string>& arguments) {
  ToolArguments parsed = ParseToolArguments(arguments, {"--listen", "--port"}, {"-v"});
  // The hub takes no positional words; the first one found is named in the error.
  if (parsed.error.empty() && !parsed.positional.empty()) {
    parsed.error = "unexpected '" + parsed.positional[0] + "'";
  }
  // Each check runs only while no error is known, so the first problem is the one reported.
  int port = 3639;
  if (parsed.error.empty() && parsed.Has("--port")) {
    if (!ParsePort(parsed.Get("--port"), port)) {
      parsed.error = "--port takes a port number, not '" + parsed.Get("--port") + "'";
    }
  }
  // The default receives on every IPv4 interface; an unparseable --listen text is an error.
  QHostAddress listen(QHostAddress::AnyIPv4);
  if (parsed.error.empty() && parsed.Has("--listen")) {
    listen = QHostAddress(QString::fromStdString(parsed.Get("--listen")));
    if (listen.isNull())
      parsed.error = "--listen takes an IPv4 address, not '" + parsed.Get("--listen") + "'";
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "xap hub: %s (see xap hub --help)\n", parsed.error.c_str());
    return 2;
  }
  bool verbose = parsed.Has("-v");

  QUdpSocket socket;
  // DontShareAddress makes a second hub on the same port fail here instead of splitting the
  // traffic.
  if (!socket.bind(listen, quint16(port), QAbstractSocket::DontShareAddress)) {
    std::fprintf(stderr, "xap hub: cannot receive on %s:%d: %s\n",
                 listen.toString().toStdString().c_str(), port,
                 socket.errorString().toStdString().c_str());
    return 1;
  }
  std::fprintf(stderr, "xap hub: relaying xAP messages received on %s:%d\n",
               listen.toString().toStdString().c_str(), port);

  HubRegistry registry;
  // The addresses are read once at start, so an address gained later is not in the set.
  std::set<quint32> local = ThisComputersAddresses();
  auto report = [](const std::vector<HubRegistry::Change>& changes) {
    for (const HubRegistry::Change& change : changes) {
      std::fprintf(stderr, "xap hub: %s\n", DescribeChange(change).c_str());
    }
  };
  QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
    // All pending datagrams are drained on each readyRead, since one signal can stand for several.
    while (socket.hasPendingDatagrams()) {
      QNetworkDatagram datagram = socket.receiveDatagram();
      if (!datagram.isValid()) continue;
      QByteArray data = datagram.data();
      // The sender is reduced to its IPv4 form, so the loopback test and the set lookup both
      // compare plain IPv4 numbers.
      QHostAddress sender(datagram.senderAddress().toIPv4Address());
      bool fromThisComputer = sender.isLoopback() || local.count(sender.toIPv4Address()) > 0;
      // Take runs before the relay loop, so a registration or removal carried by this datagram
      // already applies to who receives it; fromThisComputer tells the registry whether the sender
      // is local.
      report(registry.Take(std::string_view(data.constData(), size_t(data.size())),
                           fromThisComputer, HubRegistry::Clock::now()));
      for (const HubRegistry::Client& client : registry.Clients()) {
        socket.writeDatagram(data, QHostAddress::LocalHost, quint16(client.port));
      }
      // Verbose mode prints each datagram to stdout and flushes it, so a pipe sees it at once.
      if (verbose) {
        std::printf("%s relayed %lld bytes from %s:%d to %zu clients\n%s\n",
                    FormatLocalTime(std::chrono::system_clock::now()).c_str(),
                    static_cast<long long>(data.size()), sender.toString().toStdString().c_str(),
                    datagram.senderPort(), registry.Clients().size(), data.toStdString().c_str());
        std::fflush(stdout);
      }
    }
  });
  QTimer expiry;
  QObject::connect(&expiry, &QTimer::timeout,
                   [&] { report(registry.Expire(HubRegistry::Clock::now())); });
  // Every second, the registry drops the nodes whose heartbeats stopped, and each drop is reported
  // on stderr.
  expiry.start(1000);
  StopOnSignals();
  // exec returns the event loop's exit code, which becomes the tool's status.
  return QCoreApplication::exec();
}

}  // namespace vok
