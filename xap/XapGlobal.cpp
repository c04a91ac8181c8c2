#include "xap/XapGlobal.h"

#include "xap/ComputerName.h"

namespace vok {

const std::string& XapGlobal::ComputerName() {
  if (computerName_.empty()) {
    computerName_ = ReadComputerName ? ReadComputerName() : vok::ReadComputerName();
  }
  return computerName_;
}

Homeseer& XapGlobal::Facade() {
  if (!Host) Host = std::make_unique<Homeseer>(*this, BasePath);
  return *Host;
}

}  // namespace vok
