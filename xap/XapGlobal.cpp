#include "xap/XapGlobal.h"

#include "xap/ComputerName.h"

namespace vok {

const std::string& XapGlobal::ComputerName() {
  if (computerName_.empty()) {
    computerName_ = ReadComputerName ? ReadComputerName() : vok::ReadComputerName();
  }
  return computerName_;
}

}  // namespace vok
