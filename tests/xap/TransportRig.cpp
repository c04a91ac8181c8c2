/*
 * Gives the transport tests real loopback UDP: an event-loop pump for waiting, sockets that refuse
 * anything outside 127/8, and a listener that collects datagrams. It also finds and holds random
 * port ranges while other tests run at the same time, and RigSettings ties these into the
 * transport's settings.
 */
#include "tests/xap/TransportRig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QThread>
#include <random>

namespace vok::testing {

// The condition is checked before the clock, so one that already holds returns true at once;
// events run for up to 10 ms a round, with a 1 ms sleep between rounds.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

void PumpFor(std::chrono::milliseconds time) {
  PumpUntil([] { return false; }, time);
}

namespace {

bool IsLoopback(const std::string& host) {
  return host.rfind("127.", 0) == 0;
}

class LoopbackOnlySocket final : public DatagramSocket {
 public:
  // Datagrams the real socket receives are passed on to this wrapper's own OnDatagram, if one is
  // set when they arrive.
  explicit LoopbackOnlySocket(std::shared_ptr<SocketControl> control)
      : control_(std::move(control)), real_(MakeQtDatagramSocket()) {
    real_->OnDatagram = [this](std::string datagram, std::string sender) {
      if (OnDatagram) OnDatagram(std::move(datagram), std::move(sender));
    };
  }

  bool Bind(const std::string& address, int port) override {
    if (!IsLoopback(address)) {
      ADD_FAILURE() << "a test socket was bound to " << address;
      return false;
    }
    return real_->Bind(address, port);
  }

  bool Send(std::string_view datagram, const std::string& host, int port) override {
    // Counted before any check, so refused and failed sends count too.
    ++control_->sendsAttempted;
    if (!IsLoopback(host)) {
      ADD_FAILURE() << "a test tried to send to " << host;
      failure_ = {99, "Refused by the test rig: not loopback", 0};
      return false;
    }
    if (control_->failSends) {
      failure_ = {7, "Network unreachable (test rig)", 0};
      return false;
    }
    return real_->Send(datagram, host, port);
  }

  SocketFailure LastError() const override {
    // The rig's own failure, once recorded, is reported in place of the real socket's.
    return failure_.number != 0 ? failure_ : real_->LastError();
  }

  void Close() override { real_->Close(); }

 private:
  std::shared_ptr<SocketControl> control_;
  std::unique_ptr<DatagramSocket> real_;
  SocketFailure failure_;
};

}  // namespace

SocketFactory LoopbackOnlySockets(std::shared_ptr<SocketControl> control) {
  return [control] { return std::make_unique<LoopbackOnlySocket>(control); };
}

UdpListener::UdpListener(int port) {
  // DontShareAddress keeps another socket off the port, and port 0 lets the system choose one.
  EXPECT_TRUE(
      socket_.bind(QHostAddress::LocalHost, quint16(port), QAbstractSocket::DontShareAddress))
      << "cannot listen on 127.0.0.1:" << port;
  QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this] {
    while (socket_.hasPendingDatagrams()) {
      QByteArray data = socket_.receiveDatagram().data();
      // Built from the size, so NUL bytes in a datagram are kept.
      received_.emplace_back(data.constData(), size_t(data.size()));
    }
  });
}

bool UdpListener::WaitFor(size_t count, std::chrono::milliseconds timeout) {
  return PumpUntil([&] { return received_.size() >= count; }, timeout);
}

void SendDatagram(const std::string& text, const std::string& host, int port) {
  QUdpSocket socket;
  qint64 written = socket.writeDatagram(text.data(), qint64(text.size()),
                                        QHostAddress(QString::fromStdString(host)), quint16(port));
  EXPECT_EQ(written, qint64(text.size()));
}

int RandomPortBase(int count) {
  // Seeded once for the process, so each call draws a new base.
  static std::mt19937 random{std::random_device{}()};
  // Large blocks (a test that fills a whole port search) get a region of
  // their own, so that the small ranges other tests search stay clear of
  // them.
  if (count > 50) return std::uniform_int_distribution<int>(30000, 32000 - count)(random);
  // The upper bound keeps the whole range below 30000; with a count of 200, the branch above gives
  // a base from 30000 to 31800.
  return std::uniform_int_distribution<int>(20000, 30000 - count)(random);
}

int TakePortRange(PortBlocker& blocker, int count, const std::string& address) {
  for (int tries = 0; tries < 100; ++tries) {
    int first = RandomPortBase(count);
    int port = first;
    while (port < first + count && blocker.Take(address, port)) ++port;
    if (port == first + count) return first;
    // port - first is how many ports were bound on this try: with first 25000 and count 3, a
    // refusal at 25002 leaves port at 25002, and two ports are let go.
    blocker.ReleaseLast(size_t(port - first));
  }
  ADD_FAILURE() << "no free range of " << count << " ports";
  return 0;
}

void OnFreshPortRange(int count, const std::function<bool(int)>& step) {
  for (int tries = 0; tries < 10; ++tries) {
    if (step(RandomPortBase(count))) return;
  }
  ADD_FAILURE() << "ten port ranges were all taken by others";
}

bool PortBlocker::Take(const std::string& address, int port) {
  // The socket is kept only if it was bound, so sockets_ holds exactly the ports taken, in order,
  // which ReleaseLast depends on.
  auto socket = std::make_unique<QUdpSocket>();
  if (!socket->bind(QHostAddress(QString::fromStdString(address)), quint16(port),
                    QAbstractSocket::DontShareAddress)) {
    return false;
  }
  sockets_.push_back(std::move(socket));
  return true;
}

TransportSettings RigSettings(int firstPort, int xapPort, std::vector<std::string> hostAddresses,
                              std::shared_ptr<SocketControl> control) {
  TransportSettings settings;
  settings.FirstReceivePort = firstPort;
  settings.XapPort = xapPort;
  settings.Sockets = LoopbackOnlySockets(std::move(control));
  // The list is copied into the function, which gives the same addresses on each call.
  settings.HostAddresses = [hostAddresses] { return hostAddresses; };
  return settings;
}

}  // namespace vok::testing
