#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

// The clients of an xAP hub: nodes on this computer that announced a port
// in their heartbeats. A client stays while its heartbeats keep coming: it
// is dropped after two of its intervals without one, or at once when it
// says it stopped.
//
// One heartbeat must not be able to turn the hub against itself or make it
// an amplifier: the hub's own port and the privileged ports are refused,
// the table holds at most kMaxClients entries (a new client replaces the
// one silent longest), and one UDP sender holds at most kMaxPerSender of
// them (a further one replaces its own silent longest).
//
// Nor can one process push another's registration off: a stopped heartbeat
// removes a client only when it comes from the sender that registered it,
// and a heartbeat from another sender naming a registered port only keeps
// the registration alive (it never shortens its expiry). So a node restarted
// after a crash, sending from a new port, is relayed to at once, and takes
// the registration over once the old sender's would have expired.
class HubRegistry {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxClients = 256;
  static constexpr size_t kMaxPerSender = 4;

  struct Client {
    std::string source;
    int port = 0;
    int intervalSeconds = 60;
    Clock::time_point lastHeard;
    std::string sender;  // the UDP sender that registered it, "address:port"
    // When that sender was last heard: until its registration would have
    // expired, no other sender can change or remove it.
    Clock::time_point senderHeard;
  };

  // A client is replaced by the rule on one sender's registrations
  // (ReplacedFromSender) or on the table's size (Replaced).
  enum class ChangeKind { Came, Left, Expired, Replaced, ReplacedFromSender };
  struct Change {
    ChangeKind kind;
    Client client;
  };

  explicit HubRegistry(int hubPort = 3639) : hubPort_(hubPort) {}

  // Takes one datagram; a heartbeat from an address of this computer
  // registers, refreshes or removes its client. Says what changed.
  std::vector<Change> Take(std::string_view datagram, bool fromThisComputer,
                           const std::string& sender, Clock::time_point now);
  // Drops the clients whose heartbeats stopped coming.
  std::vector<Change> Expire(Clock::time_point now);

  const std::vector<Client>& Clients() const { return clients_; }

  // The table as text for the hub's state file, one client a line, with the
  // wall-clock time it was last heard; and read back, keeping only the
  // clients not yet expired.
  std::string Save(Clock::time_point now, std::chrono::system_clock::time_point wallNow) const;
  void Load(std::string_view text, Clock::time_point now,
            std::chrono::system_clock::time_point wallNow);

 private:
  bool Accepts(int port) const;
  void Insert(Client client, std::vector<Change>& changes);

  int hubPort_;
  std::vector<Client> clients_;
};

// "client vok.CM17A.PC1 on port 32768 (interval 600 s) came" and the like.
std::string DescribeChange(const HubRegistry::Change& change);

}  // namespace vok
