#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>

namespace velmora {

// What identifies one version of a file without reading it: any write gives
// it another stamp, unless it falls within the file system's timestamp step
// of the last one.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  static FileStamp of(const struct stat& status);
  // Nanoseconds since the epoch, on the clock file times follow.
  static std::int64_t nowNs();
  // Both times lie more than `step` before `momentNs`: a write after that
  // moment cannot leave this stamp.
  bool olderThan(std::int64_t momentNs, std::chrono::nanoseconds step) const;

  bool operator==(const FileStamp&) const = default;
};

} // namespace velmora
