/*
 * Turns the settings into one interval in seconds and compares it with the running timer's, so
 * that a change that leaves the interval equal restarts nothing.
 */
#include "core/foundation/SchedulerRestart.h"

#include <algorithm>
#include <limits>

namespace velmora::SchedulerRestart {

namespace {
// Bounded so that the interval in seconds always fits a signed 64-bit integer.
constexpr std::int64_t maximumMinutes = std::numeric_limits<std::int64_t>::max() / 60;
} // namespace

double intervalSeconds(std::int64_t intervalMinutes, std::optional<std::int64_t> overrideSeconds) {
  if (overrideSeconds && *overrideSeconds > 0) return static_cast<double>(*overrideSeconds);
  // The clamp comes before the multiplication, which therefore cannot overflow; 0 or negative
  // minutes give 60 seconds.
  return static_cast<double>(std::clamp<std::int64_t>(intervalMinutes, 1, maximumMinutes) * 60);
}

std::optional<double> newInterval(std::optional<double> running, bool isTest, std::int64_t intervalMinutes,
                                  std::optional<std::int64_t> overrideSeconds) {
  // Without a running timer there is nothing to restart.
  if (!running || isTest) return std::nullopt;
  const double wanted = intervalSeconds(intervalMinutes, overrideSeconds);
  if (wanted == *running) return std::nullopt;
  return wanted;
}

} // namespace velmora::SchedulerRestart
