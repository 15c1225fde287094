/*
 * Checks the platform clock against the C library's local time, and checks that sleeping moves the
 * millisecond tick count on by at least the time asked for.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Uses the reentrant localtime variant each platform offers instead of std::localtime's shared
// static result.
std::tm LocalTime(std::time_t time) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &time);
#else
  localtime_r(&time, &local);
#endif
  return local;
}

TEST(Clock, LocalNowAgreesWithTheCLibrary) {
  const std::time_t before = std::time(nullptr);
  const platform::LocalDateTime now = platform::LocalNow();
  const std::time_t after = std::time(nullptr);
  const std::tm low = LocalTime(before);
  const std::tm high = LocalTime(after);
  EXPECT_TRUE(now.year == low.tm_year + 1900 || now.year == high.tm_year + 1900);
  EXPECT_TRUE(now.month == low.tm_mon + 1 || now.month == high.tm_mon + 1);
  EXPECT_TRUE(now.day == low.tm_mday || now.day == high.tm_mday);
  const int seconds = (now.hour * 60 + now.minute) * 60 + now.second;
  const int low_seconds = (low.tm_hour * 60 + low.tm_min) * 60 + low.tm_sec;
  const int high_seconds = (high.tm_hour * 60 + high.tm_min) * 60 + high.tm_sec;
  // LocalNow is read between two time() calls, so its second of the day lies between theirs; if
  // midnight passed in between, high_seconds is smaller and the check is waived.
  EXPECT_TRUE((seconds >= low_seconds && seconds <= high_seconds) || high_seconds < low_seconds);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LT(now.millisecond, 1000);
}

TEST(Clock, SleepLastsAtLeastItsTimeOnTheTickCount) {
  const uint64_t start = platform::TickCount();
  platform::SleepMilliseconds(30);
  const uint64_t end = platform::TickCount();
  EXPECT_GE(end - start, 30u);
  platform::SleepMilliseconds(0);
  EXPECT_GE(platform::TickCount(), end);
}

}  // namespace
