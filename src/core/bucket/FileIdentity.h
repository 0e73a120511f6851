#pragma once

#include "core/foundation/FileStamp.h"
#include "core/foundation/VolumeKind.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

namespace velmora {

// What tells one version of a local file from another of the same size and
// modification time: a copy that keeps both (cp -p, rsync -t, a restored
// backup) is another file (device and inode) or, written in place, has a new
// change time, which no program sets. Where the volume numbers its files
// afresh at each mount and keeps no change time (FAT, exFAT, FUSE), neither
// tells anything from one mount to the next: size and time are all there is.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changedNs = 0;

  static FileIdentity of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            FileStamp::nanoseconds(status.st_ctim)};
  }

  // Whether the file at `path`, seen as `seen` with the recorded size and
  // modification time, is the one recorded with this identity as far as its
  // volume tells.
  bool vouchesFor(const FileIdentity& seen, const std::filesystem::path& path) const {
    return *this == seen || !VolumeKind::at(path).keepsFileNumbers();
  }

  bool operator==(const FileIdentity&) const = default;
};

} // namespace velmora
