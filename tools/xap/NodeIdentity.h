#pragma once

#include <string>
#include <string_view>

namespace vok {

// Who a node of the xap tool is on the network: every datagram it sends
// carries the same source and UID.
struct NodeIdentity {
  std::string source;
  std::string uid;
};

// `xap send`, `xap listen` and `xap x10` are one node per process, so that
// two of them at once are told apart: source vok.xap-<command>.<computer>-<pid>
// and UID FF<pid modulo 65536 as four hex digits>00.
NodeIdentity ProcessNodeIdentity(std::string_view command, std::string_view computer, long pid);

}  // namespace vok
