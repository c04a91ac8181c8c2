#pragma once

#include <string>
#include <vector>

namespace vok {

class XapGlobal;
class ruvAD17IForm;

// The setup window's read-only status: the port and whether it is open,
// frames sent since start, the last failure with its time, the xAP port and
// whether a hub answered, the base folder, the version, and where the
// README and the log are.
std::vector<std::string> SetupStatusLines(XapGlobal& global, ruvAD17IForm& form, bool simulated,
                                          const std::string& version, const std::string& readme);

}  // namespace vok
