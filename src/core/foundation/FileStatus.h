#pragma once

#include "core/foundation/FileStamp.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

namespace velmora {

// What one file-status call (links followed) saw of a file. Kept by readers
// that would otherwise ask again for the same file moments later.
struct FileStatus {
  // False for a file that is missing or cannot be examined.
  bool exists = false;
  bool regular = false;
  // A negative size counts as 0.
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;

  static FileStatus of(const struct stat& status);
  // Never fails: whatever cannot be examined does not exist.
  static FileStatus at(const std::filesystem::path& path);
  // The file `name` of an open folder.
  static FileStatus at(int folder, const char* name);

  // Whole milliseconds since the epoch, rounded down within the second.
  std::int64_t modifiedMs() const {
    return FileStamp::milliseconds(
        {static_cast<time_t>(modifiedSeconds), static_cast<long>(modifiedNanoseconds)});
  }
  // Modified strictly later than `other`.
  bool modifiedAfter(const FileStatus& other) const {
    return modifiedSeconds != other.modifiedSeconds ? modifiedSeconds > other.modifiedSeconds
                                                    : modifiedNanoseconds > other.modifiedNanoseconds;
  }

  bool operator==(const FileStatus&) const = default;
};

} // namespace velmora
