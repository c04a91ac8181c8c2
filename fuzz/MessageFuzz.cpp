// The message text: parse, look up every item found, list the blocks and
// match pieces of the input as addresses.
#include <cstddef>
#include <cstdint>
#include <string>

#include "xap/XapMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  vok::XapMessage message;
  message.FromXap(text);
  std::vector<std::string> sections = message.msgSection();
  for (int number = 0; const vok::ItemCollection* items = message.msgCollection(number); ++number) {
    for (const vok::ItemCollection::Entry& entry : items->Entries()) {
      for (const std::string& section : sections) {
        std::string value = message.GetItem(section, entry.key);
        (void)value;
      }
    }
  }
  message.CompareClass(message.msgSource());
  message.CompareTarget(message.msgSource());
  size_t half = size / 2;
  bool forward = vok::XapMessage::CompareAddress(text.substr(0, half), text.substr(half));
  bool backward = vok::XapMessage::CompareAddress(text.substr(half), text.substr(0, half));
  // Matching is symmetric: either side may hold the wildcards.
  if (forward != backward) __builtin_trap();
  if (!text.empty() && text.find(':') == std::string::npos && text.find('>') == std::string::npos &&
      !vok::XapMessage::CompareAddress(text, text)) {
    __builtin_trap();  // an address matches itself
  }
  return 0;
}
