#pragma once

#include "core/foundation/FileStamp.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>

namespace velmora {

// When a file's stamps (device, inode, size, modification and change times)
// stand for its bytes. A write within one tick of the file system's clock
// keeps every stamp, so stamps seen at some moment stand for the bytes read
// after it only when both times are older than that moment by more than the
// tick. The moment is read from the clock that stamps the file, that of its
// own file system, which may lag or lead the system's clock (coarse kernel
// ticks, network mounts): by the stamps of an unnamed file made there. Where
// the volume refuses those (FAT, exFAT, FUSE), the folder is not written at
// every look: the kernel's clock stands for the volume's where the kernel
// stamps its files, and that clock, set off as one named file made once per
// mount showed, where a FUSE daemon here does.
class RacyClean {
public:
  // The longest timestamp step of any file system (FAT counts two seconds):
  // stamps older than that are trusted everywhere.
  static constexpr std::chrono::seconds longestStep{2};

  // The moment now as the file system holding `folder` stamps files; none
  // when it cannot be read there, and then no stamps are trusted.
  static std::optional<RacyClean> now(const std::filesystem::path& folder);
  // A moment `at` of the file system `device`, whose type is `fileSystemType`
  // (statfs's f_type).
  RacyClean(dev_t device, timespec at, long fileSystemType);

  // Whether the stamps of a file on `device`, seen no later than this
  // moment, stand for its bytes from this moment on: same file system, both
  // times strictly older than the moment by more than the timestamp step.
  bool trusts(dev_t device, const timespec& modified, const timespec& changed) const;
  bool trusts(const struct stat& file) const;
  bool trusts(const FileStamp& stamp) const;

  // The step between two times the file system can give: stamps with whole
  // seconds come from a clock of seconds (two on FAT); finer ones from one
  // that still ticks, counted as a tenth of a second.
  std::chrono::nanoseconds timestampStep(const timespec& modified, const timespec& changed) const;

  // What makes the moment, to keep it and make it again.
  dev_t device() const { return device_; }
  timespec at() const { return at_; }
  long fileSystemType() const { return fileSystemType_; }

private:
  dev_t device_;
  timespec at_;
  long fileSystemType_;
};

} // namespace velmora
