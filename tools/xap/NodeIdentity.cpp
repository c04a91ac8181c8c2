/*
 * Formats the per-process node identity; for example pid 70000 wraps to 4464, hex 1170, which
 * gives the UID FF117000.
 */
#include "tools/xap/NodeIdentity.h"

#include <cstdio>

namespace vok {

NodeIdentity ProcessNodeIdentity(std::string_view command, std::string_view computer, long pid) {
  char uid[16];
  std::snprintf(uid, sizeof uid, "FF%04lX00", static_cast<unsigned long>(pid) % 65536UL);
  return {
      "vok.xap-" + std::string(command) + "." + std::string(computer) + "-" + std::to_string(pid),
      uid};
}

}  // namespace vok
