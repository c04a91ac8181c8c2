#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vok {

// One network interface as the address order needs it.
struct HostInterface {
  bool up = false;
  bool loopback = false;
  std::vector<std::string> ipv4;  // its IPv4 addresses, in order
};

// The addresses a node may use, in the order the local address is chosen
// from them: those of the interfaces that are up, in interface order,
// non-loopback first and loopback (interface or 127/8 address) last.
std::vector<std::string> OrderHostAddresses(const std::vector<HostInterface>& interfaces);

// This computer's IPv4 addresses in that order. Nothing when the list
// cannot be read.
std::optional<std::vector<std::string>> ReadHostAddresses();

}  // namespace vok
