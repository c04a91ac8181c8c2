#pragma once

#include <QUdpSocket>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xap/xap.h"

namespace vok::testing {

// Runs the event loop until the condition holds or the time is up; says
// whether it holds.
bool PumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Runs the event loop for a while, for checks that something does not happen.
void PumpFor(std::chrono::milliseconds time);

// Shared switches of the sockets a rig makes.
struct SocketControl {
  bool failSends = false;  // every send fails, as with the network down
  int sendsAttempted = 0;
};

// Real UDP sockets that refuse, and fail the test, any destination outside
// loopback: no test can send to the LAN even by mistake.
SocketFactory LoopbackOnlySockets(std::shared_ptr<SocketControl> control);

// A loopback socket on a port of its own that collects what it receives; it
// stands in for the hub's xAP port.
class UdpListener {
 public:
  // On a port of its own, or on the given port (0 when it is taken).
  explicit UdpListener(int port = 0);
  int Port() const { return socket_.localPort(); }
  // Waits until at least count datagrams have arrived.
  bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  const std::vector<std::string>& Received() const { return received_; }
  void Clear() { received_.clear(); }

 private:
  QUdpSocket socket_;
  std::vector<std::string> received_;
};

// Sends one datagram from a socket of the test's own.
void SendDatagram(const std::string& text, const std::string& host, int port);

// Holds ports bound so that the transport finds them taken.
class PortBlocker {
 public:
  bool Take(const std::string& address, int port);
  void ReleaseLast(size_t count) { sockets_.resize(sockets_.size() - count); }

 private:
  std::vector<std::unique_ptr<QUdpSocket>> sockets_;
};

// A random base port away from the system's ranges and the ephemeral range,
// for a range of count ports (ranges of more than 50 come from a region of
// their own). Nothing is bound: whoever uses the range takes
// its ports directly and, on a refusal, asks for another (tests run in
// parallel, so "free a moment ago" means nothing).
int RandomPortBase(int count);

// Takes count consecutive ports on the address into the blocker, each bound
// directly; on the first refusal it lets go of that range and tries
// another. Gives the first port.
int TakePortRange(PortBlocker& blocker, int count, const std::string& address = "127.0.0.1");

// Runs a step on random port ranges until it reports (true) that it got the
// ports it expected; a false means another test took one first. Fails the
// test after ten ranges.
void OnFreshPortRange(int count, const std::function<bool(int firstPort)>& step);

// Transport settings for a test: receive ports from firstPort, the xAP port
// of the listener, the given host addresses and loopback-only sockets.
TransportSettings RigSettings(int firstPort, int xapPort, std::vector<std::string> hostAddresses,
                              std::shared_ptr<SocketControl> control);

}  // namespace vok::testing
