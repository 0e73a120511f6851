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

// Times beyond the years 1677 and 2262 are held at the ends, in both the
// modification and the change time, instead of wrapping around.
TEST(FileStampTest, TimesBeyondSixtyFourBitsOfNanosecondsAreHeldAtTheEnds) {
  struct Case {
    const char* what;
    timespec time;
    std::int64_t expected;
  };
  const std::vector<Case> cases{
      {"1970", {0, 0}, 0},
      {"a moment before 1970", {-1, 999'999'999}, -1},
      {"the last representable nanosecond", {9'223'372'036, 854'775'807}, latest},
      {"one nanosecond later", {9'223'372'036, 854'775'808}, latest},
      {"the first representable second", {-9'223'372'036, 0}, -9'223'372'036'000'000'000},
      {"the year 2300", {year2300, 5}, latest},
      {"the year 1600", {year1600, 5}, earliest},
      {"the last second of 64 bits", {latest, 999'999'999}, latest},
      {"the first second of 64 bits", {earliest, 0}, earliest},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileStamp::nanoseconds(c.time), c.expected) << c.what;
    struct stat status {};
    status.st_mtim = c.time;
    status.st_ctim = c.time;
    const auto stamp = FileStamp::of(status);
    EXPECT_EQ(stamp.modifiedNs, c.expected) << c.what;
    EXPECT_EQ(stamp.changedNs, c.expected) << c.what;
  }
}

} // namespace
} // namespace velmora
