#include "core/foundation/FileStamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace velmora {
namespace {

constexpr auto latest = std::numeric_limits<std::int64_t>::max();
constexpr auto earliest = std::numeric_limits<std::int64_t>::min();
// 2300-01-01 and 1600-01-01, beyond what 64 bits of nanoseconds hold.
constexpr std::int64_t year2300 = 10'413'792'000;
constexpr std::int64_t year1600 = -11'676'096'000;

// File systems of 64-bit seconds (tmpfs, btrfs) hold times at which even
// the milliseconds pass 64 bits.
constexpr std::int64_t beyondMilliseconds = 9'300'000'000'000'000;

// Times beyond the years 1677 and 2262 are held at the ends, in both the
// modification and the change time, instead of wrapping around; in
// milliseconds, beyond some 292 million years.
TEST(FileStampTest, TimesBeyondSixtyFourBitsAreHeldAtTheEnds) {
  struct Case {
    const char* what;
    timespec time;
    std::int64_t nanoseconds;
    std::int64_t milliseconds;
  };
  const std::vector<Case> cases{
      {"1970", {0, 0}, 0, 0},
      {"a moment before 1970", {-1, 999'999'999}, -1, -1},
      {"the last representable nanosecond", {9'223'372'036, 854'775'807}, latest, 9'223'372'036'854},
      {"one nanosecond later", {9'223'372'036, 854'775'808}, latest, 9'223'372'036'854},
      {"the first representable second", {-9'223'372'036, 0}, -9'223'372'036'000'000'000, -9'223'372'036'000},
      {"the year 2300", {year2300, 5}, latest, year2300 * 1000},
      {"the year 1600", {year1600, 5}, earliest, year1600 * 1000},
      {"past 64 bits of milliseconds", {beyondMilliseconds, 0}, latest, latest},
      {"before 64 bits of milliseconds", {-beyondMilliseconds, 0}, earliest, earliest},
      {"the last second of 64 bits", {latest, 999'999'999}, latest, latest},
      {"the first second of 64 bits", {earliest, 0}, earliest, earliest},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileStamp::nanoseconds(c.time), c.nanoseconds) << c.what;
    EXPECT_EQ(FileStamp::milliseconds(c.time), c.milliseconds) << c.what;
    struct stat status {};
    status.st_mtim = c.time;
    status.st_ctim = c.time;
    const auto stamp = FileStamp::of(status);
    EXPECT_EQ(stamp.modifiedNs, c.nanoseconds) << c.what;
    EXPECT_EQ(stamp.changedNs, c.nanoseconds) << c.what;
  }
}

} // namespace
} // namespace velmora
