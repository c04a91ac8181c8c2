// The program's one date-and-time text, in a pinned time zone.
#include "support/LocalTime.h"

#include <gtest/gtest.h>

#include "tests/PinnedTimeZone.h"

namespace vok {
namespace {

using testing::PinnedInstant;
using testing::PinnedTimeZone;

TEST(FormatLocalTime, WritesTheLocalTimeInOneFixedForm) {
  PinnedTimeZone zone("CET-1");
  EXPECT_EQ(FormatLocalTime(PinnedInstant()), "2026-12-12 14:26:30");
  using namespace std::chrono;
  // Every field two digits (four for the year), and the date rolls over
  // with the zone.
  EXPECT_EQ(FormatLocalTime(sys_days{year{2027} / 1 / 4} + hours{23} + minutes{3} + seconds{9}),
            "2027-01-05 00:03:09");
}

}  // namespace
}  // namespace vok
