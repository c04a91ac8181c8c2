#pragma once

#include <cstdint>
#include <forward_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/FastString.h"
#include "xap/SmallVector.h"

namespace vok {

class XapGlobal;

// The marker for a missing value: the initial value of every header field and
// the result of GetItem for a missing block or item.
inline constexpr std::string_view kUnknown = "Unknown";

// The items of one body block, in order of appearance. Each entry keeps the
// whole line as received; its key is the item name trimmed of spaces, and
// keys are compared without regard to case.
class ItemCollection {
 public:
  struct Entry {
    std::string_view key;   // item name, trimmed, as received
    std::string_view line;  // the whole line, untrimmed
  };

  size_t Count() const { return entries_.size(); }
  std::span<const Entry> Entries() const { return entries_; }
  // The stored line of the item, or nothing.
  std::optional<std::string_view> Find(std::string_view key) const;

 private:
  friend class XapMessage;
  std::span<const Entry> entries_;  // a range of the message's entries
};

// One xAP message, parsed or composed. The parsed side reads a received text
// into header fields and named blocks of items; the composing side appends
// lines in call order and ToXap returns the finished text.
class XapMessage {
 public:
  // The message reads the header prefix from the program's shared values and
  // reports parse failures to its error log; without them it composes
  // headers without the prefix and fails silently.
  explicit XapMessage(XapGlobal* global = nullptr);
  // Blocks and items point into the message's own texts: a copy would point
  // into the original, so a message can only be moved (a move points them
  // at the moved texts and leaves the source empty, as if new).
  XapMessage(const XapMessage&) = delete;
  XapMessage& operator=(const XapMessage&) = delete;
  XapMessage(XapMessage&& other) noexcept;
  XapMessage& operator=(XapMessage&& other) noexcept;

  // Composing. These calls keep the boolean result their callers were
  // written against; it is always false and says nothing (failures throw).
  bool Init(std::string_view unused = {});
  bool AddHeader();
  bool AddSection(std::string_view name);
  // The block name is not used: the item goes into the block opened last.
  bool AddItem(std::string_view block, std::string_view name, std::string_view value);
  std::string ToXap() const;

  // Parsing and lookup.
  // The parse is linear in the size of the text, whatever the number of
  // blocks and items, and reads each line once. The second form takes the
  // text over without a copy; then a message of up to 8 blocks and 32
  // items parses without a heap allocation.
  bool FromXap(std::string_view text);
  bool FromXap(std::string&& text);
  std::string GetItem(std::string_view block, std::string_view item) const;
  // The same without a copy: a view into the message's text (or kUnknown).
  std::string_view ItemView(std::string_view block, std::string_view item) const;
  std::vector<std::string> msgSection() const;
  const ItemCollection* msgCollection(int number) const;
  // The name of a block as received (empty past the last).
  std::string_view BlockName(int number) const;
  // Slots of the name table looked at so far: with the keyed hash, about
  // two per name whatever the names are.
  size_t NameProbes() const { return nameProbes_; }
  // Kept for callers that reset before a parse; FromXap starts afresh
  // anyway, so it does nothing.
  void Reset() {}

  // Matching.
  static bool CompareAddress(std::string_view a, std::string_view b);
  bool CompareClass(std::string_view xapClass) const;
  bool CompareSource(std::string_view address) const {
    return CompareAddress(address, source_.Get());
  }
  bool CompareTarget(std::string_view address) const {
    return CompareAddress(address, target_.Get());
  }

  // Header fields: as parsed (views into the text), or as set for composing.
  std::string_view msgClass() const { return class_.Get(); }
  std::string_view msgSource() const { return source_.Get(); }
  std::string_view msgTarget() const { return target_.Get(); }
  std::string_view MsgUID() const { return uid_.Get(); }
  void setMsgClass(std::string_view value) { class_.Set(value); }
  void setMsgSource(std::string_view value) { source_.Set(value); }
  void setMsgTarget(std::string_view value) { target_.Set(value); }
  void setMsgUID(std::string_view value) { uid_.Set(value); }

 private:
  struct HeaderField {
    std::string_view parsed = kUnknown;
    std::string set;
    bool isSet = false;
    std::string_view Get() const { return isSet ? std::string_view(set) : parsed; }
    void Set(std::string_view value) {
      set = value;
      isSet = true;
    }
    void Parse(std::string_view value) {
      parsed = value;
      isSet = false;
    }
  };

  struct Block {
    std::string_view name;  // as received; the key is its lower-cased form
    uint32_t firstItem;     // its items in entries_
    ItemCollection items;   // pointed at entries_ once the parse ends
  };

  // A block or item name seen in the parse, for the duplicate checks.
  struct SeenName {
    uint32_t hash;
    uint32_t block;
    uint32_t item;  // kBlockName for the block's own name
  };
  static constexpr uint32_t kBlockName = UINT32_MAX;

  const Block* FindBlock(std::string_view name) const;
  bool ParseText(std::string&& text);
  // Points every block's items at its range of entries_.
  void LinkBlocks();
  // After a text moved from one place to another: the views into it follow.
  void Rebase(const char* from, size_t size, const char* to);
  void TakeOver(XapMessage& other) noexcept;
  void Clear() noexcept;
  void ParseLines(std::string_view text, int& label);
  std::string_view SeenText(const SeenName& name) const;
  // Records a name; false when the same name (ignoring case) was seen
  // before in the same place: among the block names, or in one block.
  bool RecordName(uint32_t block, uint32_t item, std::string_view name);
  bool InsertName(uint32_t block, uint32_t item, std::string_view name);
  static constexpr size_t kNamesLookedAlong = 16;
  void GrowNameTable();

  XapGlobal* global_;
  FastString builder_;
  HeaderField class_;
  HeaderField target_;
  HeaderField source_;
  HeaderField uid_;
  // The received text; blocks and items point into it. A text parsed before
  // it into the same message waits in earlier_, where it keeps its place.
  std::string text_;
  std::forward_list<std::string> earlier_;
  SmallVector<Block, 10> blocks_;  // 8 and the empty one after the last "}"
  SmallVector<ItemCollection::Entry, 32> entries_;
  // Every block and item name of the parse, with an open-addressing table of
  // indexes into it (index + 1; 0 is a free slot): duplicates are found in
  // constant time, where a search of the names would make a parse of n
  // items cost n * n.
  SmallVector<SeenName, 40> seen_;
  SmallVector<uint32_t, 128> seenSlots_;
  bool blockOpen_ = false;
  size_t nameProbes_ = 0;
};

// The class, source and target of a message text, read from its header
// alone exactly as the parse reads them (a missing one reads as kUnknown);
// cheap enough for every datagram received.
struct HeaderFields {
  std::string_view xapClass = kUnknown;
  std::string_view source = kUnknown;
  std::string_view target = kUnknown;
};
HeaderFields ScanHeader(std::string_view text);

// Whether a message is an X10 request that the node with this source carries
// out: of the request class, and addressed to the node or to nobody in
// particular (no target line, or a pattern such as "*" or ">"). The receive
// queue and the dispatcher both ask this, so they cannot disagree.
bool IsX10RequestFor(std::string_view xapClass, std::string_view target, std::string_view node);

}  // namespace vok
