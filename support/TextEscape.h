#pragma once

#include <string>
#include <string_view>

namespace vok {

// Text from the network made safe to write as one line of a log: CR and LF
// become \r and \n, every other byte below 32 and 127 becomes \xNN, so a
// peer cannot end a line and forge the next.
std::string EscapeControlCharacters(std::string_view text);

}  // namespace vok
