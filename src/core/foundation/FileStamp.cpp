#include "core/foundation/FileStamp.h"

#include <algorithm>
#include <ctime>

namespace velmora {

namespace {

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

FileStamp FileStamp::of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::int64_t>(status.st_size), nanoseconds(status.st_mtim),
          nanoseconds(status.st_ctim)};
}

std::int64_t FileStamp::nowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

bool FileStamp::olderThan(std::int64_t momentNs, std::chrono::nanoseconds step) const {
  return std::max(modifiedNs, changedNs) < momentNs - step.count();
}

} // namespace velmora
