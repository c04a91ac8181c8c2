// The frame pause, the send lock and the leading-number reader.
#include <gtest/gtest.h>

#include <cmath>

#include <atomic>
#include <thread>

#include "support/CWaitNDispatch.h"
#include "support/ErrorState.h"
#include "support/NumberText.h"
#include "support/SendLock.h"

namespace vok {
namespace {

using namespace std::chrono_literals;

// The function given to the constructor is called with the wait time in place of a real wait, so
// the test runs at once.
TEST(CWaitNDispatch, PassesTheTimeAndRaisesOnTimerOnce) {
  std::vector<long> passed;
  CWaitNDispatch pause([&](std::chrono::milliseconds time) { passed.push_back(time.count()); });
  int timers = 0;
  // OnTimer is raised while the wait is still marked as running.
  pause.OnTimer = [&] {
    ++timers;
    EXPECT_TRUE(pause.IsWaiting());
  };
  pause.wait(0);
  EXPECT_TRUE(passed.empty());
  EXPECT_EQ(timers, 0) << "a wait of 0 returns at once, without OnTimer";
  pause.wait(2000);
  EXPECT_EQ(passed, std::vector<long>{2000});
  EXPECT_EQ(timers, 1);
  EXPECT_FALSE(pause.IsWaiting());
  pause.wait(-5);
  EXPECT_EQ(passed.back(), 0) << "a negative time has already passed";
}

TEST(CWaitNDispatch, RefusesToWaitTwiceAtOnce) {
  CWaitNDispatch* self = nullptr;
  bool refused = false;
  CWaitNDispatch pause([&](std::chrono::milliseconds) {
    try {
      // A second wait from inside the running one throws XapError and does not end the first.
      self->wait(10);
    } catch (const XapError& error) {
      refused = true;
      EXPECT_EQ(error.Number(), int32_t(0x800403E9u));
      EXPECT_STREQ(error.what(),
                   "This function is not reentrant. If you want to wait for a second period use a "
                   "new object");
      EXPECT_TRUE(self->IsWaiting()) << "the running wait goes on";
    }
  });
  self = &pause;
  pause.wait(2000);
  EXPECT_TRUE(refused);
  EXPECT_FALSE(pause.IsWaiting());
}

TEST(CWaitNDispatch, RealWaitTakesItsTimeAndCancelEndsItEarly) {
  CWaitNDispatch pause;
  auto start = std::chrono::steady_clock::now();
  pause.wait(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

  int timers = 0;
  pause.OnTimer = [&] { ++timers; };
  std::thread canceller([&] {
    while (!pause.IsWaiting()) std::this_thread::yield();
    std::this_thread::sleep_for(10ms);
    pause.Cancel();
  });
  start = std::chrono::steady_clock::now();
  pause.wait(60000);
  canceller.join();
  // This is far less than the 60000 ms asked for, so Cancel is what ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(timers, 1) << "a cancelled wait still raises OnTimer";
}

TEST(SendLock, IsRecursiveForItsThreadAndExcludesOthers) {
  LockInitialize();
  LockEnter();
  LockEnter();  // the holder enters again at once
  std::atomic<bool> entered{false};
  std::thread other([&] {
    LockEnter();
    entered = true;
    LockLeave();
  });
  // The sleeps give the other thread time to try. The lock is held twice, so that thread gets in
  // only after the second LockLeave.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(entered);
  LockLeave();
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(entered) << "still held once";
  LockLeave();
  other.join();
  EXPECT_TRUE(entered);
  LockDelete();
}

// White space between digits is skipped, so "1 2" reads as 12, and reading stops at the first
// character that cannot continue a number. "&H" and "&O" give hex and octal, and overflow gives
// plus or minus HUGE_VAL.
TEST(ReadLeadingNumber, ReadsLikeASettingOrItemValue) {
  // clang-format off
  const std::pair<const char*, double> cases[] = {
      {"5", 5},       {" 5 ", 5},       {"5.5", 5.5},  {"-3", -3}, {"+7", 7},
      {"1 2", 12},    {"1\t2\n3", 123}, {"12abc", 12}, {"abc", 0}, {"", 0},
      {"Unknown", 0}, {"1.5e2", 150},   {"2E-1", 0.2}, {"3e", 3},  {"1.2.3", 1.2},
      {"&H1F", 31},   {"&hff", 255},    {"&O17", 15},  {"&H", 0},  {".5", 0.5},
      {"-", 0},       {"70000", 70000}, {"1e999", HUGE_VAL}, {"-1e999", -HUGE_VAL},
      {"1e-999", 0},
  };
  // clang-format on
  for (auto [text, value] : cases) EXPECT_DOUBLE_EQ(ReadLeadingNumber(text), value) << text;
}

// Halves round to the even neighbour, and a result outside -32768 to 32767 gives no value. For
// example, 32767.5 rounds to 32768 and -32768.6 to -32769.
TEST(RoundToInt16, HalvesGoToEvenAndTheRangeIsChecked) {
  const std::pair<double, std::optional<int16_t>> cases[] = {
      {5.5, 6},
      {4.5, 4},
      {-2.5, -2},
      {0.49, 0},
      {32767, 32767},
      {32767.5, std::nullopt},
      {-32768, -32768},
      {-32768.6, std::nullopt},
      {70000, std::nullopt},
  };
  for (auto [value, rounded] : cases) EXPECT_EQ(RoundToInt16(value), rounded) << value;
}

}  // namespace
}  // namespace vok
