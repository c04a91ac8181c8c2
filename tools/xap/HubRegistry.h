#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

// The clients of an xAP hub: nodes on this computer that announced a port
// in their heartbeats. A client stays while its heartbeats keep coming: it
// is dropped after two of its intervals without one, or at once when it
// says it stopped.
class HubRegistry {
 public:
  using Clock = std::chrono::steady_clock;

  struct Client {
    std::string source;
    int port = 0;
    int intervalSeconds = 60;
    Clock::time_point lastHeard;
  };

  enum class ChangeKind { Came, Left, Expired };
  struct Change {
    ChangeKind kind;
    Client client;
  };

  // Takes one datagram; a heartbeat from an address of this computer
  // registers, refreshes or removes its client. Says what changed.
  std::vector<Change> Take(std::string_view datagram, bool fromThisComputer, Clock::time_point now);
  // Drops the clients whose heartbeats stopped coming.
  std::vector<Change> Expire(Clock::time_point now);

  const std::vector<Client>& Clients() const { return clients_; }

 private:
  std::vector<Client> clients_;
};

// "client vok.CM17A.PC1 on port 32768 (interval 600 s) came" and the like.
std::string DescribeChange(const HubRegistry::Change& change);

}  // namespace vok
