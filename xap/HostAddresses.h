#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vok {

// This computer's IPv4 addresses as the local address is chosen from them:
// the addresses of the interfaces that are up, in interface order,
// non-loopback first and loopback last. Nothing when the list cannot be read.
std::optional<std::vector<std::string>> ReadHostAddresses();

}  // namespace vok
