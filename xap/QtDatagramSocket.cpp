#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QVariant>
#include <map>

#include "xap/DatagramSocket.h"

namespace vok {

namespace {

constexpr int kDatagramsPerNotification = 64;

class QtDatagramSocket final : public DatagramSocket {
 public:
  QtDatagramSocket() {
    // Qt sets SO_BROADCAST on every UDP socket it creates, which the send
    // socket needs for the default destination 255.255.255.255.
    QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this] { ReadPending(); });
  }

  bool Bind(const std::string& address, int port) override {
    QHostAddress local = address.empty() ? QHostAddress(QHostAddress::AnyIPv4)
                                         : QHostAddress(QString::fromStdString(address));
    if (local.isNull()) {
      failure_ = {int(QAbstractSocket::UnsupportedSocketOperationError),
                  "Not an IPv4 address: " + address, int(socket_.state())};
      return false;
    }
    // DontShareAddress keeps SO_REUSEADDR off: with it two UDP sockets on
    // Linux could bind the same port and split its traffic.
    if (socket_.bind(local, quint16(port), QAbstractSocket::DontShareAddress)) {
      // Datagrams that arrive while the dispatcher drains its queue wait in
      // the kernel's buffer; a larger one rides out bursts (the kernel caps
      // it at its own limit).
      socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                              QVariant(4 * 1024 * 1024));
      return true;
    }
    RecordFailure();
    return false;
  }

  bool Send(std::string_view datagram, const std::string& host, int port) override {
    QHostAddress destination = Resolve(host);
    if (destination.isNull()) {
      failure_ = {int(QAbstractSocket::HostNotFoundError), "Unknown destination host: " + host,
                  int(socket_.state())};
      return false;
    }
    qint64 written =
        socket_.writeDatagram(datagram.data(), qint64(datagram.size()), destination, quint16(port));
    if (written == qint64(datagram.size())) return true;
    RecordFailure();
    return false;
  }

  SocketFailure LastError() const override { return failure_; }

  void Close() override { socket_.close(); }

 private:
  void ReadPending() {
    // A batch at a time: under a flood the socket is never empty, and a
    // loop until it is would keep the program from its timers and signals.
    // The read notifier fires again for what is left.
    for (int batch = 0; batch < kDatagramsPerNotification && socket_.hasPendingDatagrams();
         ++batch) {
      QNetworkDatagram datagram = socket_.receiveDatagram();
      // A datagram that cannot be fetched is dropped.
      if (!datagram.isValid()) continue;
      const QByteArray& data = datagram.data();
      if (!OnDatagram) continue;
      QHostAddress from(datagram.senderAddress().toIPv4Address());
      OnDatagram(std::string(data.constData(), size_t(data.size())),
                 from.toString().toStdString() + ":" + std::to_string(datagram.senderPort()));
    }
  }

  QHostAddress Resolve(const std::string& host) {
    QHostAddress address(QString::fromStdString(host));
    if (!address.isNull() || host.empty()) return address;
    // A host name is looked up once; the destination does not change while
    // the program runs.
    auto known = resolved_.find(host);
    if (known != resolved_.end()) return known->second;
    QHostAddress found;
    for (const QHostAddress& candidate :
         QHostInfo::fromName(QString::fromStdString(host)).addresses()) {
      if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
        found = candidate;
        break;
      }
    }
    if (!found.isNull()) resolved_[host] = found;
    return found;
  }

  void RecordFailure() {
    failure_ = {int(socket_.error()), socket_.errorString().toStdString(), int(socket_.state())};
  }

  QUdpSocket socket_;
  SocketFailure failure_;
  std::map<std::string, QHostAddress> resolved_;
};

}  // namespace

std::unique_ptr<DatagramSocket> MakeQtDatagramSocket() {
  return std::make_unique<QtDatagramSocket>();
}

}  // namespace vok
