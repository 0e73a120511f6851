#include "core/foundation/FileStamp.h"

#include <limits>

namespace velmora {

namespace {

// The seconds in `perSecond` units, and `within` more, held at the ends of 64 bits.
std::int64_t inUnits(const timespec& time, std::int64_t perSecond, std::int64_t within) {
  constexpr auto latest = std::numeric_limits<std::int64_t>::max();
  constexpr auto earliest = std::numeric_limits<std::int64_t>::min();
  std::int64_t whole = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(time.tv_sec), perSecond, &whole))
    return time.tv_sec < 0 ? earliest : latest;
  // What lies within the second is never negative: only the top can be passed.
  std::int64_t total = 0;
  if (__builtin_add_overflow(whole, within, &total)) return latest;
  return total;
}

} // namespace

std::int64_t FileStamp::nanoseconds(const timespec& time) {
  return inUnits(time, 1'000'000'000, static_cast<std::int64_t>(time.tv_nsec));
}

std::int64_t FileStamp::milliseconds(const timespec& time) {
  return inUnits(time, 1000, static_cast<std::int64_t>(time.tv_nsec) / 1'000'000);
}

FileStamp FileStamp::of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::int64_t>(status.st_size), nanoseconds(status.st_mtim),
          nanoseconds(status.st_ctim)};
}

} // namespace velmora
