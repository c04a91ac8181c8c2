/*
 * Caches the computer name after its first non-empty read, and creates the shared host facade on
 * the base folder when first asked.
 */
#include "xap/XapGlobal.h"

#include "xap/ComputerName.h"

namespace vok {

const std::string& XapGlobal::ComputerName() {
  // An empty result is not cached, so a name source that returns nothing is asked again on every
  // call.
  if (computerName_.empty()) {
    computerName_ = ReadComputerName ? ReadComputerName() : vok::ReadComputerName();
  }
  return computerName_;
}

Homeseer& XapGlobal::Facade() {
  if (!host_) RenewFacade();
  return *host_;
}

void XapGlobal::RenewFacade() {
  // Destroys any earlier facade, so references that Facade returned before this call no longer
  // refer to a live object.
  host_ = std::make_unique<Homeseer>(*this, BasePath);
}

}  // namespace vok
