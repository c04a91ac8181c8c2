#include "xap/XapMessage.h"

#include <bit>
#include <cstring>

#include "support/ErrorState.h"
#include "support/TextCase.h"
#include "xap/NameHash.h"
#include "xap/XapGlobal.h"

namespace vok {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;

// A word with the high bit set in the lowest byte that is zero, and
// possibly in higher ones.
constexpr uint64_t ZeroBytes(uint64_t word) {
  return (word - kOnes) & ~word & 0x8080808080808080ULL;
}

// Splits a text at line feeds, noting where each line's first "=" is: one
// pass over every byte. A final line feed yields a last, empty line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next line, and the position of its first "=" (npos when none).
  bool Next(std::string_view& line, size_t& equals) {
    if (position_ > text_.size()) return false;
    const char* begin = text_.data() + position_;
    const char* end = text_.data() + text_.size();
    const char* at = begin;
    const char* firstEquals = nullptr;
    if constexpr (std::endian::native == std::endian::little) {
      // Eight bytes at a time: one look at each word finds both the line
      // feed and the first "=" (the lowest flagged byte of each is exact).
      while (end - at >= 8) {
        uint64_t word;
        std::memcpy(&word, at, 8);
        uint64_t feeds = ZeroBytes(word ^ (kOnes * '\n'));
        uint64_t equal = firstEquals == nullptr ? ZeroBytes(word ^ (kOnes * '=')) : 0;
        int feed = feeds == 0 ? 8 : std::countr_zero(feeds) / 8;
        if (equal != 0 && std::countr_zero(equal) / 8 < feed) {
          firstEquals = at + std::countr_zero(equal) / 8;
        }
        if (feeds != 0) {
          at += feed;
          break;
        }
        at += 8;
      }
    }
    for (; at != end && *at != '\n'; ++at) {
      if (*at == '=' && firstEquals == nullptr) firstEquals = at;
    }
    line = std::string_view(begin, size_t(at - begin));
    equals = firstEquals == nullptr ? std::string_view::npos : size_t(firstEquals - begin);
    position_ += line.size() + 1;
    return true;
  }
  bool Next(std::string_view& line) {
    size_t equals;
    return Next(line, equals);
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

// The one reading of a header, for the parser and for the receive queue's
// look at every datagram: a first line holding "xap-header", a second line
// taken on trust as the "{", then name=value lines up to the "}". Gives the
// header's items with names and values trimmed of spaces (only uid, class,
// source and target can matter, so others are not passed on); true when
// the "}" was read.
template <typename OnField>
bool ReadHeader(LineReader& lines, OnField onField) {
  std::string_view line;
  size_t equals;
  if (!lines.Next(line) || !ContainsIgnoringCase(line, "xap-header")) return false;
  lines.Next(line);
  while (lines.Next(line, equals)) {
    if (line == "}") return true;
    if (equals == std::string_view::npos) continue;
    std::string_view name = TrimSpaces(line.substr(0, equals));
    char first = name.empty() ? '\0' : LowerAscii(name.front());
    if (first != 'u' && first != 'c' && first != 's' && first != 't') continue;
    onField(name, TrimSpaces(line.substr(equals + 1)));
  }
  return false;
}

}  // namespace

std::optional<std::string_view> ItemCollection::Find(std::string_view key) const {
  for (const Entry& entry : entries_) {
    if (EqualsIgnoringCase(entry.key, key)) return entry.line;
  }
  return std::nullopt;
}

XapMessage::XapMessage(XapGlobal* global) : global_(global) {}

XapMessage::XapMessage(XapMessage&& other) noexcept : global_(other.global_) {
  TakeOver(other);
}

XapMessage& XapMessage::operator=(XapMessage&& other) noexcept {
  if (this != &other) {
    global_ = other.global_;
    TakeOver(other);
  }
  return *this;
}

void XapMessage::TakeOver(XapMessage& other) noexcept {
  const char* from = other.text_.data();
  size_t size = other.text_.size();
  builder_ = std::move(other.builder_);
  class_ = std::move(other.class_);
  target_ = std::move(other.target_);
  source_ = std::move(other.source_);
  uid_ = std::move(other.uid_);
  text_ = std::move(other.text_);
  earlier_ = std::move(other.earlier_);
  blocks_ = std::move(other.blocks_);
  entries_ = std::move(other.entries_);
  seen_ = std::move(other.seen_);
  seenSlots_ = std::move(other.seenSlots_);
  blockOpen_ = other.blockOpen_;
  nameProbes_ = other.nameProbes_;
  // A short text lives inside the string object itself, so it moved.
  if (text_.data() != from) Rebase(from, size, text_.data());
  LinkBlocks();
  // The source gave its text away: it must hold no view into it.
  other.Clear();
}

void XapMessage::Clear() noexcept {
  builder_ = FastString();
  class_ = HeaderField();
  target_ = HeaderField();
  source_ = HeaderField();
  uid_ = HeaderField();
  text_.clear();
  earlier_.clear();
  blocks_.clear();
  entries_.clear();
  seen_.clear();
  seenSlots_.clear();
  blockOpen_ = false;
  nameProbes_ = 0;
}

void XapMessage::Rebase(const char* from, size_t size, const char* to) {
  auto follow = [&](std::string_view& view) {
    if (view.data() >= from && view.data() <= from + size) {
      view = std::string_view(to + (view.data() - from), view.size());
    }
  };
  follow(class_.parsed);
  follow(target_.parsed);
  follow(source_.parsed);
  follow(uid_.parsed);
  for (size_t i = 0; i < blocks_.size(); ++i) follow(blocks_[i].name);
  for (size_t i = 0; i < entries_.size(); ++i) {
    follow(entries_[i].key);
    follow(entries_[i].line);
  }
}

void XapMessage::LinkBlocks() {
  for (size_t i = 0; i < blocks_.size(); ++i) {
    Block& block = blocks_[i];
    size_t end = i + 1 < blocks_.size() ? blocks_[i + 1].firstItem : entries_.size();
    block.items.entries_ = std::span<const ItemCollection::Entry>(entries_.data() + block.firstItem,
                                                                  end - block.firstItem);
  }
}

bool XapMessage::Init(std::string_view) {
  builder_.Reset();
  return false;
}

bool XapMessage::AddHeader() {
  if (global_ != nullptr) builder_.Add(global_->HeaderPrefix);
  builder_.Add(uid_.Get());
  builder_.Add("\nclass=");
  builder_.Add(class_.Get());
  builder_.Add("\nsource=");
  builder_.Add(source_.Get());
  builder_.Add('\n');
  if (!target_.Get().empty()) {
    builder_.Add("target=");
    builder_.Add(target_.Get());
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
    if (!text_.empty()) {
      // A second text for the same message: the first keeps its blocks.
      const char* from = text_.data();
      size_t size = text_.size();
      earlier_.push_front(std::move(text_));
      if (earlier_.front().data() != from) Rebase(from, size, earlier_.front().data());
    }
    text_ = std::move(text);
    ParseLines(text_, label);
    LinkBlocks();
  } catch (...) {
    LinkBlocks();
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
  size_t equals;
  label = 30;
  bool closed = ReadHeader(lines, [this, &label](std::string_view name, std::string_view value) {
    label = 130;
    if (EqualsIgnoringCase(name, "uid")) {
      uid_.Parse(value);
    } else if (EqualsIgnoringCase(name, "class")) {
      class_.Parse(value);
    } else if (EqualsIgnoringCase(name, "source")) {
      source_.Parse(value);
    } else if (EqualsIgnoringCase(name, "target")) {
      target_.Parse(value);
    }
  });
  if (!closed) return;

  // After each "}" the next line names the next block.
  auto openBlock = [&] {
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
    blocks_.push_back(Block{name, uint32_t(entries_.size()), {}});
  };
  openBlock();
  while (lines.Next(line, equals)) {
    if (line == "}") {
      openBlock();
      continue;
    }
    label = 110;
    if (equals == std::string_view::npos) continue;  // "{" and blank lines
    std::string_view name = TrimSpaces(line.substr(0, equals));
    label = 140;
    uint32_t item = uint32_t(entries_.size() - blocks_.back().firstItem);
    if (!RecordName(uint32_t(blocks_.size() - 1), item, name)) {
      throw XapError(kErrorDuplicateKey, "Repeated item name in one block");
    }
    entries_.push_back({name, line});
  }
}

std::string_view XapMessage::SeenText(const SeenName& name) const {
  const Block& block = blocks_[name.block];
  return name.item == kBlockName ? block.name : entries_[block.firstItem + name.item].key;
}

bool XapMessage::RecordName(uint32_t block, uint32_t item, std::string_view name) {
  if (seenSlots_.empty()) {
    // While a place holds few names, a look along them is quicker than
    // hashing; the table takes over (with every name so far) beyond that.
    uint32_t first = item == kBlockName ? 0 : blocks_[block].firstItem;
    size_t count = item == kBlockName ? blocks_.size() : entries_.size() - first;
    if (count < kNamesLookedAlong) {
      for (size_t i = 0; i < count; ++i) {
        std::string_view other = item == kBlockName ? blocks_[i].name : entries_[first + i].key;
        if (EqualsIgnoringCase(other, name)) return false;
      }
      return true;
    }
    for (uint32_t b = 0; b < blocks_.size(); ++b) {
      InsertName(b, kBlockName, blocks_[b].name);
      uint32_t end = b + 1 < blocks_.size() ? blocks_[b + 1].firstItem : uint32_t(entries_.size());
      for (uint32_t e = blocks_[b].firstItem; e < end; ++e) {
        InsertName(b, e - blocks_[b].firstItem, entries_[e].key);
      }
    }
  }
  return InsertName(block, item, name);
}

bool XapMessage::InsertName(uint32_t block, uint32_t item, std::string_view name) {
  // Keyed, so that no peer can choose names that share a slot: the block
  // number and the kind go in too, so that equal names in different places
  // land apart.
  uint32_t place = item == kBlockName ? 0 : block + 1;
  auto hash = uint32_t(HashName(ProgramNameHashKey(), name, place));

  if ((seen_.size() + 1) * 2 > seenSlots_.size()) GrowNameTable();
  size_t mask = seenSlots_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    ++nameProbes_;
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
  seenSlots_.fill(size, 0);
  size_t mask = size - 1;
  for (size_t index = 0; index < seen_.size(); ++index) {
    size_t slot = seen_[index].hash & mask;
    while (seenSlots_[slot] != 0) slot = (slot + 1) & mask;
    seenSlots_[slot] = uint32_t(index + 1);
  }
}

const XapMessage::Block* XapMessage::FindBlock(std::string_view name) const {
  for (const Block& block : blocks_.view()) {
    if (EqualsIgnoringCase(block.name, name)) return &block;
  }
  return nullptr;
}

std::string XapMessage::GetItem(std::string_view blockName, std::string_view item) const {
  return std::string(ItemView(blockName, item));
}

std::string_view XapMessage::ItemView(std::string_view blockName, std::string_view item) const {
  const Block* block = FindBlock(blockName);
  if (block == nullptr) return kUnknown;
  std::optional<std::string_view> line = block->items.Find(item);
  if (!line) return kUnknown;
  return line->substr(line->find('=') + 1);
}

std::vector<std::string> XapMessage::msgSection() const {
  if (blocks_.empty()) return {std::string()};
  std::vector<std::string> names;
  names.reserve(blocks_.size());
  for (const Block& block : blocks_.view()) names.push_back(ToLowerAscii(block.name));
  // The line feed that ends a message leaves a last block with the empty
  // name; it is not one of the message's blocks.
  if (names.back().empty()) names.pop_back();
  return names;
}

const ItemCollection* XapMessage::msgCollection(int number) const {
  if (number < 0 || size_t(number) >= blocks_.size()) return nullptr;
  return &blocks_[size_t(number)].items;
}

std::string_view XapMessage::BlockName(int number) const {
  if (number < 0 || size_t(number) >= blocks_.size()) return {};
  return blocks_[size_t(number)].name;
}

HeaderFields ScanHeader(std::string_view text) {
  HeaderFields fields;
  LineReader lines(text);
  ReadHeader(lines, [&fields](std::string_view name, std::string_view value) {
    if (EqualsIgnoringCase(name, "class")) {
      fields.xapClass = value;
    } else if (EqualsIgnoringCase(name, "source")) {
      fields.source = value;
    } else if (EqualsIgnoringCase(name, "target")) {
      fields.target = value;
    }
  });
  return fields;
}

bool IsX10RequestFor(std::string_view xapClass, std::string_view target, std::string_view node) {
  return EqualsIgnoringCase(xapClass, "xAP-X10.request") &&
         (XapMessage::CompareAddress(target, node) || XapMessage::CompareAddress(target, kUnknown));
}

bool XapMessage::CompareClass(std::string_view xapClass) const {
  return EqualsIgnoringCase(xapClass, class_.Get());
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
