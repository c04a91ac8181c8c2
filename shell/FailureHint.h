#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

// What a user can do about a reported failure, for the standard-error line
// of the report: join the serial group for a permission error, the serial
// ports that exist for a missing one, the program holding a port in use.
// Empty when there is nothing to add. The ports are listed only when needed.
std::string FailureHint(std::string_view report,
                        const std::function<std::vector<std::string>()>& listSerialPorts);

// The serial ports of this computer that have hardware behind them, as the
// serial port library lists them; none is opened.
std::vector<std::string> ListSerialPorts();

}  // namespace vok
