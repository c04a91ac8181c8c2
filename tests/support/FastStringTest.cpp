/*
 * Tests the FastString builder. Add appends strings, chars and integers with no separator, Value
 * returns the joined text without consuming the pieces, and Reset empties it for reuse.
 */
#include "support/FastString.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

TEST(FastString, JoinsPiecesInOrderWithNothingBetween) {
  FastString builder;
  EXPECT_EQ(builder.Value(), "");
  builder.Add("a");
  builder.Add("");
  builder.Add('b');
  builder.Add(std::string("c"));
  builder.Add(42);
  EXPECT_EQ(builder.Value(), "abc42");
  EXPECT_EQ(builder.Value(), "abc42") << "reading the value leaves the pieces in place";
}

TEST(FastString, KeepsEveryPieceAcrossGrowth) {
  FastString builder;
  std::string expected;
  // The loop builds 890 characters: 10 one-digit numbers make 20, 90 two-digit numbers make 270,
  // and 150 three-digit numbers make 600, each counted with its comma.
  for (int i = 0; i < 250; ++i) {
    builder.Add(i);
    builder.Add(",");
    expected += std::to_string(i) + ",";
  }
  EXPECT_EQ(builder.Value(), expected);
}

TEST(FastString, ResetEmptiesAndStartsAgain) {
  FastString builder;
  builder.Add("old");
  builder.Reset();
  EXPECT_EQ(builder.Value(), "");
  builder.Add("new");
  EXPECT_EQ(builder.Value(), "new");
}

}  // namespace
}  // namespace vok
