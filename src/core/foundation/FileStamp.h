#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

namespace velmora {

// What identifies one version of a file without reading it: any write gives
// it another stamp, unless it falls within the file system's timestamp step
// of the last one (RacyClean tells when a stamp can be trusted).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  static FileStamp of(const struct stat& status);
  // Nanoseconds since 1970, held at the ends of 64 bits (the years 1677 and
  // 2262): a file dated beyond them (an unpacked archive, a camera's clock)
  // compares as at that end, and so is never older than a moment now.
  static std::int64_t nanoseconds(const timespec& time);
  // Whole milliseconds since 1970, rounded down within the second, held at
  // the ends of 64 bits as well (file systems of 64-bit seconds, such as
  // tmpfs and btrfs, hold times beyond them).
  static std::int64_t milliseconds(const timespec& time);

  bool operator==(const FileStamp&) const = default;
};

} // namespace velmora
