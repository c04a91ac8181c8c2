// A message of up to 1,500 bytes, 8 blocks and 32 items parses without a
// single heap allocation once its text is handed over: every datagram of a
// busy network is parsed, and the allocator is the slowest part of a parse.
// Built only without sanitizers, whose allocators this count would replace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "xap/XapMessage.h"

namespace {

thread_local long allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace vok {
namespace {

// A text of the given blocks of items, padded to about the given size with
// a long value in the last item.
std::string Message(int blocks, int items, size_t size) {
  std::string text =
      "xap-header\n{\nv=12\nhop=1\nuid=FF123400\nclass=xAP-X10.request\n"
      "source=acme.homecontrol.livingroom-pc:Scenes.Evening\ntarget=vok.CM17A.*\n}\n";
  int perBlock = items / blocks;
  for (int block = 0; block < blocks; ++block) {
    text += "Block." + std::to_string(block) + "\n{\n";
    for (int item = 0; item < perBlock; ++item) {
      text += "item" + std::to_string(item) + "=value " + std::to_string(item) + "\n";
    }
    if (block == blocks - 1) text += "padding=" + std::string(size - text.size() - 11, 'x') + "\n";
    text += "}\n";
  }
  return text;
}

TEST(ParseAllocations, NoneForAMessageOfEightBlocksAndThirtyTwoItems) {
  std::string text = Message(8, 31, 1500);  // 31 items and the padding item
  ASSERT_EQ(text.size(), 1500u);
  long before = allocations;
  {
    XapMessage message;
    message.FromXap(std::move(text));
    EXPECT_TRUE(message.CompareClass("xAP-X10.request"));
    EXPECT_TRUE(message.CompareTarget("vok.CM17A.PC1"));
    EXPECT_GT(message.ItemView("block.7", "padding").size(), 600u);
    EXPECT_EQ(message.ItemView("Block.3", "item2"), "value 2");
    EXPECT_EQ(message.msgSource(), "acme.homecontrol.livingroom-pc:Scenes.Evening");
    XapMessage moved(std::move(message));
    EXPECT_EQ(moved.ItemView("Block.0", "item0"), "value 0");
  }
  EXPECT_EQ(allocations - before, 0) << "heap allocations in the parse";
}

TEST(ParseAllocations, ALargerMessageStillParsesWhole) {
  XapMessage message;
  message.FromXap(Message(20, 400, 20000));
  ASSERT_NE(message.msgCollection(19), nullptr);
  EXPECT_EQ(message.msgCollection(19)->Count(), 21u);
  EXPECT_EQ(message.ItemView("Block.19", "item19"), "value 19");
  EXPECT_EQ(message.ItemView("block.0", "ITEM0"), "value 0");
}

}  // namespace
}  // namespace vok
