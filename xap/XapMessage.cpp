#include "xap/XapMessage.h"

#include "support/ErrorState.h"
#include "support/TextCase.h"
#include "xap/XapGlobal.h"

namespace vok {

namespace {

// Splits a text at line feeds. A final line feed yields a last, empty line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Next(std::string_view& line) {
    if (position_ > text_.size()) return false;
    size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(position_, end - position_);
    position_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  size_t position_ = 0;
};

// Moves to the next "." separated segment of an address.
bool NextSegment(std::string_view& rest, std::string_view& segment, bool& more) {
  if (!more) return false;
  size_t dot = rest.find('.');
  if (dot == std::string_view::npos) {
    segment = rest;
    more = false;
  } else {
    segment = rest.substr(0, dot);
    rest.remove_prefix(dot + 1);
  }
  return true;
}

std::string_view BeforeSubAddress(std::string_view address) {
  return address.substr(0, address.find(':'));
}

}  // namespace

std::optional<std::string_view> ItemCollection::Find(std::string_view key) const {
  for (const Entry& entry : entries_) {
    if (EqualsIgnoringCase(entry.key, key)) return entry.line;
  }
  return std::nullopt;
}

XapMessage::XapMessage(XapGlobal* global) : global_(global) {}

bool XapMessage::Init(std::string_view) {
  builder_.Reset();
  return false;
}

bool XapMessage::AddHeader() {
  if (global_ != nullptr) builder_.Add(global_->HeaderPrefix);
  builder_.Add(uid_);
  builder_.Add("\nclass=");
  builder_.Add(class_);
  builder_.Add("\nsource=");
  builder_.Add(source_);
  builder_.Add('\n');
  if (!target_.empty()) {
    builder_.Add("target=");
    builder_.Add(target_);
    builder_.Add('\n');
  }
  builder_.Add("}\n");
  blockOpen_ = false;
  return false;
}

bool XapMessage::AddSection(std::string_view name) {
  if (blockOpen_) builder_.Add("}\n");
  builder_.Add(name);
  builder_.Add("\n{\n");
  blockOpen_ = true;
  return false;
}

bool XapMessage::AddItem(std::string_view, std::string_view name, std::string_view value) {
  builder_.Add(name);
  builder_.Add('=');
  builder_.Add(value);
  builder_.Add('\n');
  return false;
}

std::string XapMessage::ToXap() const {
  std::string text;
  text.reserve(builder_.Value().size() + 2);
  text.append(builder_.Value());
  text.append("}\n");
  return text;
}

bool XapMessage::FromXap(std::string_view text) {
  if (text.empty()) return false;
  return ParseText(std::string(text));
}

bool XapMessage::FromXap(std::string&& text) {
  if (text.empty()) return false;
  return ParseText(std::move(text));
}

bool XapMessage::ParseText(std::string&& text) {
  int label = 20;
  try {
    texts_.emplace_front(std::move(text));
    ParseLines(texts_.front(), label);
  } catch (...) {
    // What was recorded before the failing line stays.
    if (global_ != nullptr) {
      global_->Errors.CatchCurrent(label);
      global_->LogError("From XAP", "");
    }
  }
  return false;
}

void XapMessage::ParseLines(std::string_view text, int& label) {
  LineReader lines(text);
  std::string_view line;
  label = 30;
  if (!lines.Next(line) || !ContainsIgnoringCase(line, "xap-header")) return;
  lines.Next(line);  // the "{" line is taken on trust

  Block* block = nullptr;  // none: still in the header
  // Typical messages hold two or three blocks of a few items: room for them
  // up front saves most of the allocations of a parse.
  blocks_.reserve(blocks_.size() + 4);
  while (lines.Next(line)) {
    if (line == "}") {
      label = 70;
      std::string_view name;
      // A text that ends with "}" and no final line feed is complete: read
      // it as if the line feed were there, giving the trailing empty name.
      if (!lines.Next(name)) name = {};
      label = 80;
      if (!RecordName(uint32_t(blocks_.size()), kBlockName, name)) {
        throw XapError(kErrorDuplicateKey, "Repeated block name");
      }
      label = 90;
      blocks_.push_back(Block{name, {}});
      block = &blocks_.back();
      block->items.entries_.reserve(8);
      continue;
    }
    label = 110;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;  // "{" and blank lines
    std::string_view name = TrimSpaces(line.substr(0, equals));
    if (block == nullptr) {
      label = 130;
      std::string_view value = TrimSpaces(line.substr(equals + 1));
      if (EqualsIgnoringCase(name, "uid")) {
        uid_ = value;
      } else if (EqualsIgnoringCase(name, "class")) {
        class_ = value;
      } else if (EqualsIgnoringCase(name, "source")) {
        source_ = value;
      } else if (EqualsIgnoringCase(name, "target")) {
        target_ = value;
      }
      continue;
    }
    label = 140;
    if (!RecordName(uint32_t(blocks_.size() - 1), uint32_t(block->items.entries_.size()), name)) {
      throw XapError(kErrorDuplicateKey, "Repeated item name in one block");
    }
    block->items.entries_.push_back({name, line});
  }
}

std::string_view XapMessage::SeenText(const SeenName& name) const {
  const Block& block = blocks_[name.block];
  return name.item == kBlockName ? block.name : block.items.entries_[name.item].key;
}

bool XapMessage::RecordName(uint32_t block, uint32_t item, std::string_view name) {
  // FNV-1a over the lower-cased name, the block number and the kind, so
  // that equal names in different places land apart.
  uint32_t hash = 2166136261u;
  auto mix = [&hash](uint8_t byte) { hash = (hash ^ byte) * 16777619u; };
  for (char c : name) mix(uint8_t(LowerAscii(c)));
  uint32_t place = item == kBlockName ? 0 : block + 1;
  for (int shift = 0; shift < 32; shift += 8) mix(uint8_t(place >> shift));

  if ((seen_.size() + 1) * 2 > seenSlots_.size()) GrowNameTable();
  size_t mask = seenSlots_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    uint32_t entry = seenSlots_[slot];
    if (entry == 0) {
      seen_.push_back({hash, block, item});
      seenSlots_[slot] = uint32_t(seen_.size());
      return true;
    }
    const SeenName& other = seen_[entry - 1];
    bool samePlace = item == kBlockName ? other.item == kBlockName
                                        : other.item != kBlockName && other.block == block;
    if (other.hash == hash && samePlace && EqualsIgnoringCase(SeenText(other), name)) {
      return false;
    }
  }
}

void XapMessage::GrowNameTable() {
  size_t size = seenSlots_.empty() ? 32 : seenSlots_.size() * 2;
  seenSlots_.assign(size, 0);
  size_t mask = size - 1;
  for (size_t index = 0; index < seen_.size(); ++index) {
    size_t slot = seen_[index].hash & mask;
    while (seenSlots_[slot] != 0) slot = (slot + 1) & mask;
    seenSlots_[slot] = uint32_t(index + 1);
  }
}

const XapMessage::Block* XapMessage::FindBlock(std::string_view name) const {
  for (const Block& block : blocks_) {
    if (EqualsIgnoringCase(block.name, name)) return &block;
  }
  return nullptr;
}

std::string XapMessage::GetItem(std::string_view blockName, std::string_view item) const {
  const Block* block = FindBlock(blockName);
  if (block == nullptr) return std::string(kUnknown);
  std::optional<std::string_view> line = block->items.Find(item);
  if (!line) return std::string(kUnknown);
  return std::string(line->substr(line->find('=') + 1));
}

std::vector<std::string> XapMessage::msgSection() const {
  if (blocks_.empty()) return {std::string()};
  std::vector<std::string> names;
  names.reserve(blocks_.size());
  for (const Block& block : blocks_) names.push_back(ToLowerAscii(block.name));
  // The line feed that ends a message leaves a last block with the empty
  // name; it is not one of the message's blocks.
  if (names.back().empty()) names.pop_back();
  return names;
}

const ItemCollection* XapMessage::msgCollection(int number) const {
  if (number < 0 || size_t(number) >= blocks_.size()) return nullptr;
  return &blocks_[size_t(number)].items;
}

HeaderFields ScanHeader(std::string_view text) {
  HeaderFields fields;
  LineReader lines(text);
  std::string_view line;
  if (!lines.Next(line)) return fields;  // the "xap-header" line
  while (lines.Next(line) && line != "}") {
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view name = TrimSpaces(line.substr(0, equals));
    std::string_view value = TrimSpaces(line.substr(equals + 1));
    if (EqualsIgnoringCase(name, "class")) {
      fields.xapClass = value;
    } else if (EqualsIgnoringCase(name, "target")) {
      fields.target = value;
    }
  }
  return fields;
}

bool XapMessage::CompareClass(std::string_view xapClass) const {
  return EqualsIgnoringCase(xapClass, class_);
}

bool XapMessage::CompareAddress(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  a = BeforeSubAddress(a);
  b = BeforeSubAddress(b);
  bool moreA = true;
  bool moreB = true;
  std::string_view segmentA;
  std::string_view segmentB;
  while (true) {
    bool hasA = NextSegment(a, segmentA, moreA);
    bool hasB = NextSegment(b, segmentB, moreB);
    if (!hasA || !hasB) return hasA == hasB;  // equal segment counts
    if (segmentA == ">" || segmentB == ">") return true;
    if (segmentA != "*" && segmentB != "*" && !EqualsIgnoringCase(segmentA, segmentB)) {
      return false;
    }
  }
}

}  // namespace vok
