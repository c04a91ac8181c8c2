/*
 * Puts HubClient on the network: Start binds a loopback socket, sends the first heartbeat and
 * starts the timer. Each Tick checks whether the hub has gone silent and sends the heartbeat
 * again. Incoming datagrams pass through ReadPending and ReadDatagramBatch to Take. Take spots the
 * node's own echo, which marks it registered and lengthens the timer interval; it answers other
 * heartbeats through MeaningOf and passes the rest to OnDatagram. LoseHub clears the registration
 * and sets the timer back to the searching interval.
 */
#include "tools/xap/HubClient.h"

#include <cstdio>

#include "support/TextCase.h"
#include "xap/Heartbeat.h"
#include "xap/HeartbeatInfo.h"

namespace vok {

// The time is checked after each datagram, so at least one is handled per call even when the work
// runs long.
void ReadDatagramBatch(QUdpSocket& socket,
                       const std::function<void(const QNetworkDatagram&)>& handle) {
  auto start = std::chrono::steady_clock::now();
  for (int read = 0; read < kDatagramsPerTurn && socket.hasPendingDatagrams(); ++read) {
    handle(socket.receiveDatagram());
    if (std::chrono::steady_clock::now() - start >= kWorkPerTurn) break;
  }
}

HubClient::HubClient(std::string tool, std::string source, std::string uid, std::string hubHost,
                     int hubPort)
    : tool_(std::move(tool)),
      source_(std::move(source)),
      uid_(std::move(uid)),
      hub_(QString::fromStdString(hubHost)),
      hubText_(hubHost + ":" + std::to_string(hubPort)),
      hubPort_(hubPort) {
  // The lambdas capture this; the class cannot be copied, and the socket and timer are members
  // that die with it.
  QObject::connect(&socket_, &QUdpSocket::readyRead, [this] { ReadPending(); });
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

void HubClient::Tick() {
  // Registered, the node still hears its own heartbeat come back; when it
  // has not for a while, the hub went away without a word.
  if (registered_ && std::chrono::steady_clock::now() - lastEcho_ > kSilentHub) {
    LoseHub("stopped answering");
  }
  Heartbeat("xap-hbeat.alive");
}

void HubClient::LoseHub(const char* how) {
  registered_ = false;
  std::fprintf(stderr, "xap %s: the hub %s; waiting for it at %s\n", tool_.c_str(), how,
               hubText_.c_str());
  // The timer restarts at the 2 s search interval, so a returning hub hears the node soon.
  timer_.start(kSearching);
}

HubClient::~HubClient() {
  // The goodbye is sent only after Start has bound the socket.
  if (started_) Heartbeat("xap-hbeat.stopped");
}

bool HubClient::Start() {
  // Port 0 lets the system pick a free port; the heartbeats carry that port so the hub knows where
  // to relay.
  if (!socket_.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress)) {
    std::fprintf(stderr, "xap %s: cannot receive on 127.0.0.1: %s\n", tool_.c_str(),
                 socket_.errorString().toStdString().c_str());
    return false;
  }
  started_ = true;
  std::fprintf(stderr, "xap %s: waiting for the hub at %s\n", tool_.c_str(), hubText_.c_str());
  Heartbeat("xap-hbeat.alive");
  timer_.start(kSearching);
  return true;
}

void HubClient::Send(const std::string& datagram) {
  socket_.writeDatagram(datagram.data(), qint64(datagram.size()), hub_, quint16(hubPort_));
}

void HubClient::Heartbeat(const char* xapClass) {
  std::string text = BuildHeartbeatHead(uid_, source_);
  // 15 is the length of "xap-hbeat.alive", so the class is swapped in place, for example for
  // "xap-hbeat.stopped".
  text.replace(text.find("xap-hbeat.alive"), 15, xapClass);
  // The tail is built from the socket's bound port, which is the port the hub relays to.
  text += "6" + BuildHeartbeatTail(socket_.localPort());  // interval 60 s
  Send(text);
}

void HubClient::ReadPending() {
  ReadDatagramBatch(socket_, [this](const QNetworkDatagram& datagram) { Take(datagram); });
}

void HubClient::Take(const QNetworkDatagram& datagram) {
  QByteArray data = datagram.data();
  std::optional<HeartbeatInfo> heartbeat =
      ParseHeartbeat(std::string_view(data.constData(), size_t(data.size())));
  // The node's own echo is known by its port and by its source in any case; returning here keeps
  // it away from OnDatagram.
  if (heartbeat && heartbeat->port == socket_.localPort() &&
      EqualsIgnoringCase(heartbeat->source, source_)) {
    lastEcho_ = std::chrono::steady_clock::now();
    if (!registered_) {
      registered_ = true;
      // The timer moves to the 10 s interval only on the first echo after being unregistered.
      timer_.start(kRegistered);
      std::fprintf(stderr, "xap %s: registered with the hub\n", tool_.c_str());
      if (OnRegistered) OnRegistered();
    }
    return;
  }
  if (heartbeat) {
    // The connector's rule: a hub's heartbeat, or a stopped one naming this
    // node's port, brings a heartbeat at once; a hub's goodbye means it went.
    HeartbeatMeaning meaning = MeaningOf(*heartbeat, socket_.localPort(), hubPort_);
    if (meaning.hubWent && registered_) LoseHub("said goodbye");
    auto now = std::chrono::steady_clock::now();
    // At most one prompted heartbeat per second, so a burst of hub heartbeats does not bring a
    // burst of replies.
    if (meaning.prompt && now - lastPrompt_ >= std::chrono::seconds(1)) {
      lastPrompt_ = now;
      Heartbeat("xap-hbeat.alive");
    }
  }
  // Every datagram other than the echo reaches OnDatagram, other heartbeats included.
  if (OnDatagram) OnDatagram(datagram);
}

}  // namespace vok
