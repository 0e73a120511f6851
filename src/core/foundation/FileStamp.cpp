#include "core/foundation/FileStamp.h"

#include <limits>

namespace velmora {

std::int64_t FileStamp::nanoseconds(const timespec& time) {
  constexpr auto latest = std::numeric_limits<std::int64_t>::max();
  constexpr auto earliest = std::numeric_limits<std::int64_t>::min();
  std::int64_t whole = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(time.tv_sec), std::int64_t{1'000'000'000}, &whole))
    return time.tv_sec < 0 ? earliest : latest;
  // The nanoseconds within the second are never negative: only the top can be passed.
  std::int64_t total = 0;
  if (__builtin_add_overflow(whole, static_cast<std::int64_t>(time.tv_nsec), &total)) return latest;
  return total;
}

FileStamp FileStamp::of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::int64_t>(status.st_size), nanoseconds(status.st_mtim),
          nanoseconds(status.st_ctim)};
}

} // namespace velmora
