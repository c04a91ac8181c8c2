/*
 * Cuts the text at each delimiter from left to right, keeping empty pieces: "a,,b" gives "a", "",
 * "b" and "a," gives "a", "".
 */
#include "support/TextSplit.h"

namespace vok {

std::vector<std::string> SplitText(std::string_view text, std::string_view delimiter) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  if (delimiter.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  while (true) {
    size_t found = text.find(delimiter);
    pieces.emplace_back(text.substr(0, found));
    if (found == std::string_view::npos) return pieces;
    text.remove_prefix(found + delimiter.size());
  }
}

}  // namespace vok
