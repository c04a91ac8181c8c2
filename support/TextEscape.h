#pragma once

#include <string>
#include <string_view>

namespace vok {

// Text from the network made safe to write as one line of a log: CR and LF
// become \r and \n, every other byte below 32 and 127 becomes \xNN, so a
// peer cannot end a line and forge the next.
std::string EscapeControlCharacters(std::string_view text);

// Text from the network made safe to print on a terminal: bytes 0 to 31,
// 127, the C1 controls (U+0080 to U+009F), bytes that are not valid UTF-8,
// and the backslash are written as \r, \n, \t, \\ or \xNN, so that no
// escape sequence reaches the terminal. With keepLineFeeds, LF stays a line
// end.
std::string EscapeForTerminal(std::string_view text, bool keepLineFeeds = false);

}  // namespace vok
