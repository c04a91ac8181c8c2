#pragma once

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <chrono>
#include <functional>
#include <string>

namespace vok {

// Reads at most a batch of the datagrams waiting on the socket: 64, or what
// about 50 ms of work allows. Under a flood the socket is never empty, and a
// loop until it is would keep a tool from its timers and from SIGTERM; the
// socket's read notice comes again for the rest.
inline constexpr int kDatagramsPerTurn = 64;
inline constexpr std::chrono::milliseconds kWorkPerTurn{50};
void ReadDatagramBatch(QUdpSocket& socket,
                       const std::function<void(const QNetworkDatagram&)>& handle);

// A tool's presence on the xAP network as a node of the hub on this
// computer: a socket on a free port of 127.0.0.1, announced by heartbeat.
// The heartbeat is repeated every 2 s until the node hears it come back
// through the hub (it is then registered), then every 10 s, so that a hub
// that restarts hears it soon. The node is registered no more when the hub
// says goodbye or its heartbeat has not come back for 25 s; a hub's
// heartbeat brings one at once. The tool says goodbye with a stopped
// heartbeat when it ends.
class HubClient {
 public:
  HubClient(std::string tool, std::string source, std::string uid, std::string hubHost,
            int hubPort);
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
  void Tick();
  void LoseHub(const char* how);
  void ReadPending();
  void Take(const QNetworkDatagram& datagram);

  std::string tool_;
  std::string source_;
  std::string uid_;
  QHostAddress hub_;
  std::string hubText_;
  int hubPort_;
  QUdpSocket socket_;
  QTimer timer_;
  bool registered_ = false;
  bool started_ = false;
  std::chrono::steady_clock::time_point lastEcho_;
  std::chrono::steady_clock::time_point lastPrompt_;
  static constexpr std::chrono::milliseconds kSearching{2000};
  static constexpr std::chrono::milliseconds kRegistered{10000};
  static constexpr std::chrono::seconds kSilentHub{25};
};

}  // namespace vok
