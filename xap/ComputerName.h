#pragma once

#include <string>
#include <string_view>

namespace vok {

// The computer name as the node's address uses it: the host name up to its
// first dot. A domain would add segments to the source address, and
// "vok.CM17A.*" would no longer match it.
std::string ShortHostName(std::string_view hostName);

// This computer's short host name from the operating system; empty when it
// cannot be had.
std::string ReadComputerName();

}  // namespace vok
