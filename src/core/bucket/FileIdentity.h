#pragma once

#include "core/foundation/FileStamp.h"

#include <sys/stat.h>

#include <cstdint>

namespace velmora {

// What tells one version of a local file from another of the same size and
// modification time: a copy that keeps both (cp -p, rsync -t, a restored
// backup) is another file (device and inode) or, written in place, has a new
// change time, which no program sets.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changedNs = 0;

  static FileIdentity of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            FileStamp::nanoseconds(status.st_ctim)};
  }

  bool operator==(const FileIdentity&) const = default;
};

} // namespace velmora
