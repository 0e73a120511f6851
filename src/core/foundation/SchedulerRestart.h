#pragma once

#include <cstdint>
#include <optional>

// When the periodic sync timer must be started again after the interval
// setting changed.
namespace velmora::SchedulerRestart {

// The sync interval in seconds: `overrideSeconds` when above 0, else the
// minutes (at least 1, at most what keeps the seconds within a signed 64-bit
// integer) times 60.
double intervalSeconds(std::int64_t intervalMinutes, std::optional<std::int64_t> overrideSeconds);

// `running`: the interval in seconds of the timer that runs now, none when
// none runs. `overrideSeconds`: the environment's test interval, used when
// above 0. Minutes below 1 count as 1. Returns the interval to restart the
// timer with, or none when it must be left alone.
std::optional<double> newInterval(std::optional<double> running, bool isTest, std::int64_t intervalMinutes,
                                  std::optional<std::int64_t> overrideSeconds);

} // namespace velmora::SchedulerRestart
