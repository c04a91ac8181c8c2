#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vok {

// True when the candidate's bits are a subset of the pattern's, part by part
// over four dotted parts. So 255.255.255.255 accepts every address, a subnet
// broadcast address such as 192.168.1.255 accepts that subnet, and any text
// that is not four dotted parts ("Default") accepts nothing.
bool AddressMatches(std::string_view pattern, std::string_view candidate);

// The first candidate the pattern accepts, else the first candidate, else
// the empty text.
std::string ChooseLocalAddress(std::string_view pattern,
                               const std::vector<std::string>& candidates);

}  // namespace vok
