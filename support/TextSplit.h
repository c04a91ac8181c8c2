#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vok {

// The pieces of a text between the delimiters, as they stand (untrimmed).
// An empty text gives no pieces; an empty delimiter gives the whole text.
std::vector<std::string> SplitText(std::string_view text, std::string_view delimiter);

}  // namespace vok
