/*
 * Reads this computer's name from the operating system and cuts it at its first dot, so "box.lan"
 * gives "box"; a failure gives the empty text.
 */
#include "xap/ComputerName.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vok {

std::string ShortHostName(std::string_view hostName) {
  return std::string(hostName.substr(0, hostName.find('.')));
}

std::string ReadComputerName() {
#ifdef _WIN32
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return {};
  return ShortHostName(std::string_view(name, size));
#else
  char name[256] = {};
  // The buffer is zero-filled and its last byte kept back, so a cut-off name still ends in a null.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return ShortHostName(name);
#endif
}

}  // namespace vok
