/*
 * Turns a driver status ending in a known operation name into a sentence: the operation is split
 * off, the description starts in lower case, and the operation or device follows in brackets.
 */
#include "support/ReadableStatus.h"

#include "support/TextCase.h"

namespace vok {

std::string ReadableStatus(std::string_view status, std::string_view device) {
  std::string_view text = status;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  for (std::string_view operation : {"OpenPort", "ResetCom", "Exec"}) {
    // A status that is only the operation name, such as "Exec", is given back unchanged.
    if (text.size() <= operation.size() || !text.ends_with(operation)) continue;
    std::string_view description = TrimSpaces(text.substr(0, text.size() - operation.size()));
    bool opening = operation == "OpenPort";
    // "/dev/ttyUSB0: no such file" with that device leaves "no such file"; without the ": " the
    // description stays whole.
    if (opening && !device.empty() && description.starts_with(device) &&
        description.substr(device.size()).starts_with(": ")) {
      description.remove_prefix(device.size() + 2);
    }
    std::string sentence(description);
    if (!sentence.empty()) sentence.front() = LowerAscii(sentence.front());
    if (opening) {
      sentence += device.empty() ? " (opening the port)" : " (opening " + std::string(device) + ")";
    } else {
      sentence += " (in " + std::string(operation) + ")";
    }
    return sentence;
  }
  return std::string(status);
}

}  // namespace vok
