#pragma once

#include <string>
#include <string_view>

namespace vok {

// The driver's status, which is the error's description followed at once by
// the failing operation ("House letter must be A to PExec "), as a sentence
// for people: the description with its first letter in lower case, then the
// operation in brackets ("house letter must be A to P (in Exec)"). An
// opening names the device when it is known ("no such file or directory
// (opening /dev/ttyUSB0)", the device's own "<path>: " left out), else "the
// port". A text that does not end in one of the driver's operations is
// given back as it stands. The network and the log keep the status itself.
std::string ReadableStatus(std::string_view status, std::string_view device = {});

}  // namespace vok
