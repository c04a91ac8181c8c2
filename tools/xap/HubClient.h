#pragma once

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <string>

namespace vok {

// A tool's presence on the xAP network as a node of the hub on this
// computer: a socket on a free port of 127.0.0.1, announced by heartbeat.
// The heartbeat is repeated every 2 s until the node hears it come back
// through the hub (it is then registered), then every minute; the tool says
// goodbye with a stopped heartbeat when it ends.
class HubClient {
 public:
  HubClient(std::string tool, std::string source, std::string hubHost, int hubPort);
  ~HubClient();
  HubClient(const HubClient&) = delete;
  HubClient& operator=(const HubClient&) = delete;

  // Binds and starts announcing; false (with the reason on standard error)
  // when no port can be bound.
  bool Start();
  bool Registered() const { return registered_; }
  const std::string& Source() const { return source_; }
  // Sends a datagram to the hub.
  void Send(const std::string& datagram);

  // Every datagram the hub relays, the node's own heartbeats excepted.
  std::function<void(const QNetworkDatagram&)> OnDatagram;
  // Called once, when the hub first relays the node's heartbeat back.
  std::function<void()> OnRegistered;

 private:
  void Heartbeat(const char* xapClass);
  void ReadPending();

  std::string tool_;
  std::string source_;
  QHostAddress hub_;
  std::string hubText_;
  int hubPort_;
  QUdpSocket socket_;
  QTimer timer_;
  bool registered_ = false;
  bool started_ = false;
};

}  // namespace vok
