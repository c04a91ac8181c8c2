#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vok {

// Why a socket operation failed: the platform's error number and text, and
// the socket's state number at the time.
struct SocketFailure {
  int number = 0;
  std::string description;
  int state = 0;
};

// One UDP socket as the transport uses it. Datagrams are plain byte texts.
class DatagramSocket {
 public:
  virtual ~DatagramSocket() = default;

  // Binds exclusively: a port another socket holds is refused, so two
  // programs never share a receive port. An empty address binds to any.
  virtual bool Bind(const std::string& address, int port) = 0;
  // Sends one datagram; false when it could not be sent.
  virtual bool Send(std::string_view datagram, const std::string& host, int port) = 0;
  virtual SocketFailure LastError() const = 0;
  virtual void Close() = 0;

  // Called with each arriving datagram, whole, and its sender as
  // "address:port", from the event loop.
  std::function<void(std::string datagram, std::string sender)> OnDatagram;
};

using SocketFactory = std::function<std::unique_ptr<DatagramSocket>()>;

// The platform's UDP socket.
std::unique_ptr<DatagramSocket> MakeQtDatagramSocket();

}  // namespace vok
