/*
 * Tests the decision whether a running timer must restart after its settings change. The inputs
 * are the running interval in seconds, a test flag, the configured minutes and an optional
 * override in seconds; the result is the new interval, or nothing when the timer is to be left
 * alone.
 */
#include "core/foundation/SchedulerRestart.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

TEST(SchedulerRestartTest, RestartsOnlyARunningTimerWhoseIntervalChanges) {
  struct Case {
    const char* name;
    std::optional<double> running;
    bool isTest;
    std::int64_t minutes;
    std::optional<std::int64_t> overrideSeconds;
    std::optional<double> expected;
  };
  // 15 minutes are 900 seconds, equal to the running interval, so nothing changes; 5 minutes give
  // 300. A positive override replaces the minutes.
  const Case cases[] = {
      {"unchanged", 900, false, 15, std::nullopt, std::nullopt},
      {"shorter", 900, false, 5, std::nullopt, 300},
      {"zero minutes count as one", 900, false, 0, std::nullopt, 60},
      {"negative minutes count as one", 900, false, -3, std::nullopt, 60},
      {"already at one minute", 60, false, 0, std::nullopt, std::nullopt},
      {"the override wins", 900, false, 15, 30, 30},
      {"the override is already in force", 30, false, 5, 30, std::nullopt},
      {"a zero override is ignored", 900, false, 5, 0, 300},
      {"a negative override is ignored", 900, false, 5, -10, 300},
      {"no timer runs", std::nullopt, false, 5, 30, std::nullopt},
      {"a test timer runs", 900, true, 5, 30, std::nullopt},
      {"a fractional running interval differs", 900.5, false, 15, std::nullopt, 900},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SchedulerRestart::newInterval(c.running, c.isTest, c.minutes, c.overrideSeconds), c.expected)
        << c.name;
}

TEST(SchedulerRestartTest, HugeMinuteCountsAreBoundedToWholeSecondsIn64Bits) {
  const auto interval =
      SchedulerRestart::newInterval(900, false, std::numeric_limits<std::int64_t>::max(), std::nullopt);
  ASSERT_TRUE(interval.has_value());
  // Multiplying this count by 60 would overflow, so the result must stay large and positive
  // instead of wrapping round.
  EXPECT_GT(*interval, 9e18);
  EXPECT_LE(*interval, static_cast<double>(std::numeric_limits<std::int64_t>::max()));
}

} // namespace
} // namespace velmora
