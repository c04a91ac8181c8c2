// The message text: parse it, and check every result against a naive
// reference parse of the same text (lines split one by one, names found by
// a plain search); then match pieces of the input as addresses.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "xap/XapMessage.h"

namespace {

[[noreturn]] void Broken(int line) {
  std::fprintf(stderr, "MessageFuzz: the property at line %d does not hold\n", line);
  __builtin_trap();
}
#define Check(property) ((property) ? void() : Broken(__LINE__))

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// What the format says a message holds, read the slow and obvious way.
struct Reference {
  struct Block {
    std::string name;
    std::vector<std::pair<std::string, std::string>> items;  // name, value
  };
  std::string xapClass = "Unknown", source = "Unknown", target = "Unknown", uid = "Unknown";
  std::vector<Block> blocks;

  explicit Reference(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
      size_t end = text.find('\n', start);
      lines.push_back(
          text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (text.empty() || Lower(lines[0]).find("xap-header") == std::string::npos) return;
    bool inHeader = true;
    for (size_t i = 2; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line == "}") {
        std::string name = i + 1 < lines.size() ? lines[++i] : "";
        for (const Block& block : blocks) {
          if (Lower(block.name) == Lower(name)) return;  // a repeated block ends the parse
        }
        blocks.push_back({name, {}});
        inHeader = false;
        continue;
      }
      size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      std::string name = Trim(line.substr(0, equals));
      if (inHeader) {
        std::string value = Trim(line.substr(equals + 1));
        std::string key = Lower(name);
        if (key == "class") xapClass = value;
        if (key == "source") source = value;
        if (key == "target") target = value;
        if (key == "uid") uid = value;
        continue;
      }
      for (const auto& item : blocks.back().items) {
        if (Lower(item.first) == Lower(name)) return;  // a repeated item ends the parse
      }
      blocks.back().items.emplace_back(name, line.substr(equals + 1));
    }
  }
};

void CheckAgainstReference(const vok::XapMessage& message, const std::string& text) {
  Reference reference(text);
  Check(message.msgClass() == reference.xapClass);
  Check(message.msgSource() == reference.source);
  Check(message.msgTarget() == reference.target);
  Check(message.MsgUID() == reference.uid);

  std::vector<std::string> names;
  for (const Reference::Block& block : reference.blocks) names.push_back(Lower(block.name));
  if (!names.empty() && names.back().empty()) names.pop_back();
  if (reference.blocks.empty()) names = {""};
  Check(message.msgSection() == names);

  for (size_t number = 0; number < reference.blocks.size(); ++number) {
    const Reference::Block& block = reference.blocks[number];
    const vok::ItemCollection* items = message.msgCollection(int(number));
    Check(items != nullptr && items->Count() == block.items.size());
    for (size_t i = 0; i < block.items.size(); ++i) {
      Check(items->Entries()[i].key == block.items[i].first);
      Check(message.GetItem(block.name, block.items[i].first) == block.items[i].second);
      // Lookups ignore the case of block and item names.
      Check(message.GetItem(Lower(block.name), Lower(block.items[i].first)) ==
            block.items[i].second);
    }
    // No item name holds a line feed, so this one is never there.
    Check(message.GetItem(block.name, "no such\nitem") == vok::kUnknown);
  }
  Check(message.msgCollection(int(reference.blocks.size())) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  vok::XapMessage message;
  message.FromXap(text);
  CheckAgainstReference(message, text);

  size_t half = size / 2;
  bool forward = vok::XapMessage::CompareAddress(text.substr(0, half), text.substr(half));
  bool backward = vok::XapMessage::CompareAddress(text.substr(half), text.substr(0, half));
  // Matching is symmetric: either side may hold the wildcards.
  Check(forward == backward);
  if (!text.empty() && text.find(':') == std::string::npos && text.find('>') == std::string::npos) {
    Check(vok::XapMessage::CompareAddress(text, text));  // an address matches itself
  }
  return 0;
}
