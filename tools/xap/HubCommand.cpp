// xap hub: relays the xAP traffic arriving on port 3639 to the nodes on this
// computer that announced a port in their heartbeats.
#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>
#include <cstdio>
#include <memory>
#include <set>

#include "support/LocalTime.h"
#include "support/TextCase.h"
#include "support/TextEscape.h"
#include "tools/xap/HubRegistry.h"
#include "tools/xap/HubState.h"
#include "tools/xap/ToolArguments.h"
#include "tools/xap/ToolCommands.h"
#include "xap/ComputerName.h"
#include "xap/HostAddresses.h"

namespace vok {

const char kHubUsage[] =
    "usage: xap hub [--listen ADDRESS] [--port PORT] [-v]\n"
    "\n"
    "An xAP hub for this computer. It receives on the xAP port, registers each\n"
    "node on this computer from its heartbeats (xap-hbeat.alive with a port\n"
    "item), and relays every xAP message it receives to 127.0.0.1:port of\n"
    "every live node, the sender included. A node is dropped after two of its\n"
    "heartbeat intervals without a heartbeat, or at once on xap-hbeat.stopped.\n"
    "It sends its own heartbeat (vok.xap-hub.<computer>) to its nodes at start\n"
    "and every minute, and keeps its nodes across a restart in\n"
    "$RUNTIME_DIRECTORY/clients or $XDG_RUNTIME_DIR/xap-hub/clients.\n"
    "\n"
    "  --listen ADDRESS   the address to receive on (default: all interfaces); it\n"
    "                     also hears broadcasts to that address's network\n"
    "                     (127.255.255.255 for 127.0.0.1) and to 255.255.255.255\n"
    "  --port PORT        the xAP port (default 3639)\n"
    "  -v                 print each relayed message and where the state is kept\n";

namespace {

constexpr int kDatagramsPerNotification = 64;

// This computer's IPv4 addresses, as numbers.
std::set<quint32> ThisComputersAddresses() {
  std::set<quint32> addresses;
  if (auto host = ReadHostAddresses()) {
    for (const std::string& address : *host) {
      addresses.insert(QHostAddress(QString::fromStdString(address)).toIPv4Address());
    }
  }
  return addresses;
}

// The directed broadcast address of the network the address belongs to,
// from its interface's netmask; null when no interface has the address.
QHostAddress DirectedBroadcast(const QHostAddress& address) {
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
      if (entry.ip() != address || entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
      int prefix = entry.prefixLength();
      if (prefix < 0 || prefix >= 32) return {};
      quint32 hostBits = prefix == 0 ? 0xFFFFFFFFu : (0xFFFFFFFFu >> prefix);
      return QHostAddress(address.toIPv4Address() | hostBits);
    }
  }
  return {};
}

bool IsXapText(const QByteArray& data) {
  std::string_view start(data.constData(), size_t(std::min<qsizetype>(data.size(), 8)));
  return start.size() == 8 &&
         (EqualsIgnoringCase(start, "xap-head") || EqualsIgnoringCase(start, "xap-hbea"));
}

// The hub's own heartbeat: no port item, since nothing is relayed to it.
std::string HubHeartbeat(const char* xapClass) {
  return "xap-hbeat\n{\nv=12\nhop=1\nuid=FF00D100\nclass=" + std::string(xapClass) +
         "\nsource=vok.xap-hub." + ReadComputerName() + "\ninterval=60\n}\n";
}

}  // namespace

int RunHub(const std::vector<std::string>& arguments) {
  ToolArguments parsed = ParseToolArguments(arguments, {"--listen", "--port"}, {"-v"});
  if (parsed.error.empty() && !parsed.positional.empty()) {
    parsed.error = "unexpected '" + parsed.positional[0] + "'";
  }
  int port = 3639;
  if (parsed.error.empty() && parsed.Has("--port")) {
    if (!ParsePort(parsed.Get("--port"), port)) {
      parsed.error = "--port takes a port number, not '" + parsed.Get("--port") + "'";
    }
  }
  QHostAddress listen(QHostAddress::AnyIPv4);
  if (parsed.error.empty() && parsed.Has("--listen")) {
    listen = QHostAddress(QString::fromStdString(parsed.Get("--listen")));
    if (listen.isNull() || listen.protocol() != QAbstractSocket::IPv4Protocol)
      parsed.error = "--listen takes an IPv4 address, not '" + parsed.Get("--listen") + "'";
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "xap hub: %s (see xap hub --help)\n", parsed.error.c_str());
    return 2;
  }
  bool verbose = parsed.Has("-v");

  // The socket on the listen address receives and does all the sending;
  // with a single address, two more hear the broadcasts that a socket
  // bound to one address never sees.
  std::vector<std::unique_ptr<QUdpSocket>> sockets;
  sockets.push_back(std::make_unique<QUdpSocket>());
  QUdpSocket& socket = *sockets.front();
  if (!socket.bind(listen, quint16(port), QAbstractSocket::DontShareAddress)) {
    std::fprintf(stderr, "xap hub: cannot receive on %s:%d: %s\n",
                 listen.toString().toStdString().c_str(), port,
                 socket.errorString().toStdString().c_str());
    return 1;
  }
  std::string hearing = listen.toString().toStdString();
  if (listen != QHostAddress(QHostAddress::AnyIPv4)) {
    for (QHostAddress broadcast :
         {DirectedBroadcast(listen), QHostAddress(QHostAddress::Broadcast)}) {
      if (broadcast.isNull() || broadcast == listen) continue;
      auto extra = std::make_unique<QUdpSocket>();
      if (extra->bind(broadcast, quint16(port), QAbstractSocket::DontShareAddress)) {
        hearing += ", " + broadcast.toString().toStdString();
        sockets.push_back(std::move(extra));
      } else {
        std::fprintf(stderr, "xap hub: cannot hear broadcasts to %s:%d: %s\n",
                     broadcast.toString().toStdString().c_str(), port,
                     extra->errorString().toStdString().c_str());
      }
    }
  }
  std::fprintf(stderr, "xap hub: relaying xAP messages received on %s:%d\n",
               listen.toString().toStdString().c_str(), port);
  if (verbose) std::fprintf(stderr, "xap hub: hearing %s on port %d\n", hearing.c_str(), port);

  HubRegistry registry(port);
  std::optional<std::string> statePath;
  if (std::optional<HubStateLocation> location = FindHubState()) {
    std::string refused = location->chosen ? RefuseStateFolder(location->path) : std::string();
    if (refused.empty()) {
      statePath = location->path;
    } else if (verbose) {
      std::fprintf(stderr, "xap hub: keeping no state: %s\n", refused.c_str());
    }
  }
  if (statePath) {
    registry.Load(ReadHubState(*statePath), HubRegistry::Clock::now(),
                  std::chrono::system_clock::now());
    if (verbose) {
      std::fprintf(stderr, "xap hub: keeping its clients in %s (%zu loaded)\n", statePath->c_str(),
                   registry.Clients().size());
    }
  } else if (verbose) {
    std::fprintf(stderr, "xap hub: keeping no state: a restart forgets the clients\n");
  }
  auto saveState = [&] {
    if (!statePath) return;
    std::string failure = WriteHubState(
        *statePath, registry.Save(HubRegistry::Clock::now(), std::chrono::system_clock::now()));
    if (!failure.empty()) {
      std::fprintf(stderr, "xap hub: cannot keep its clients in %s: %s\n", statePath->c_str(),
                   failure.c_str());
    }
  };
  // Changes are written at the next second's tick, not one by one: a flood
  // of registrations must not become a flood of disk writes.
  bool stateChanged = false;
  auto report = [&](const std::vector<HubRegistry::Change>& changes) {
    for (const HubRegistry::Change& change : changes) {
      std::fprintf(stderr, "xap hub: %s\n", EscapeForTerminal(DescribeChange(change)).c_str());
    }
    if (!changes.empty()) stateChanged = true;
  };

  auto sendHeartbeat = [&](const std::string& heartbeat) {
    for (const HubRegistry::Client& client : registry.Clients()) {
      socket.writeDatagram(heartbeat.data(), qint64(heartbeat.size()), QHostAddress::LocalHost,
                           quint16(client.port));
    }
  };
  const std::string alive = HubHeartbeat("xap-hbeat.alive");

  std::set<quint32> local = ThisComputersAddresses();
  auto relayPending = [&](QUdpSocket& from) {
    // A batch at a time, so that signals and timers are served under any
    // load; the read notifier fires again for the rest.
    for (int batch = 0; batch < kDatagramsPerNotification && from.hasPendingDatagrams(); ++batch) {
      QNetworkDatagram datagram = from.receiveDatagram();
      if (!datagram.isValid()) continue;
      QByteArray data = datagram.data();
      QHostAddress sender(datagram.senderAddress().toIPv4Address());
      bool fromThisComputer = sender.isLoopback() || local.count(sender.toIPv4Address()) > 0;
      // What the hub sent itself is never relayed again.
      if (fromThisComputer && datagram.senderPort() == port) continue;
      if (!IsXapText(data)) continue;
      std::string senderText =
          sender.toString().toStdString() + ":" + std::to_string(datagram.senderPort());
      report(registry.Take(std::string_view(data.constData(), size_t(data.size())),
                           fromThisComputer, senderText, HubRegistry::Clock::now()));
      for (const HubRegistry::Client& client : registry.Clients()) {
        socket.writeDatagram(data, QHostAddress::LocalHost, quint16(client.port));
      }
      if (verbose) {
        std::printf("%s relayed %lld bytes from %s to %zu clients\n%s\n",
                    FormatLocalTime(std::chrono::system_clock::now()).c_str(),
                    static_cast<long long>(data.size()), senderText.c_str(),
                    registry.Clients().size(),
                    EscapeForTerminal(std::string_view(data.constData(), size_t(data.size())), true)
                        .c_str());
        std::fflush(stdout);
      }
    }
  };
  for (const std::unique_ptr<QUdpSocket>& receiver : sockets) {
    QUdpSocket* from = receiver.get();
    QObject::connect(from, &QUdpSocket::readyRead, [&relayPending, from] { relayPending(*from); });
  }

  QTimer expiry;
  QObject::connect(&expiry, &QTimer::timeout, [&] {
    report(registry.Expire(HubRegistry::Clock::now()));
    if (stateChanged) saveState();
    stateChanged = false;
  });
  expiry.start(1000);
  QTimer minute;
  QObject::connect(&minute, &QTimer::timeout, [&] {
    sendHeartbeat(alive);
    saveState();  // the clients' last-heard times
  });
  minute.start(60000);
  // Clients kept from before a restart hear at once that the hub is back,
  // and answer with their heartbeats.
  sendHeartbeat(alive);
  StopOnSignals();
  int status = QCoreApplication::exec();
  // Its clients hear that it went, and look for a hub at once when one
  // comes back.
  sendHeartbeat(HubHeartbeat("xap-hbeat.stopped"));
  saveState();
  return status;
}

}  // namespace vok
