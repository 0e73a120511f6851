#include "core/archive/RacyClean.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileDescriptor.h"
#include "core/foundation/FileStamp.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/VolumeKind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <tuple>

namespace velmora {

namespace {

// More than the tick of any kernel's or file server's clock.
constexpr std::chrono::nanoseconds fineStep = std::chrono::milliseconds(100);

// A file made only to be stamped, unnamed, so that the folder is not written.
FileDescriptor unnamedFile(const std::filesystem::path& folder) {
  return FileDescriptor(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
}

// The moment by the stamps of an open file.
std::optional<RacyClean> stampOf(const FileDescriptor& file) {
  struct stat status {};
  struct statfs fileSystem {};
  if (::fstat(file.get(), &status) != 0 || ::fstatfs(file.get(), &fileSystem) != 0) return std::nullopt;
  return RacyClean(status.st_dev, status.st_ctim, static_cast<long>(fileSystem.f_type));
}

// A named file made and removed at once to be stamped, named as a temporary
// file, which the clearing of leftovers removes should a kill leave it.
std::optional<RacyClean> stampOfNamedFile(const std::filesystem::path& folder) {
  const auto named = Atomic::temporaryPath(folder / "clock");
  const FileDescriptor file(::open(named.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
  if (!file.isOpen()) return std::nullopt;
  auto moment = stampOf(file);
  ::unlink(named.c_str());
  return moment;
}

std::int64_t clockNow(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return FileStamp::nanoseconds(now);
}

timespec fromNanoseconds(std::int64_t ns) {
  constexpr std::int64_t perSecond = 1'000'000'000;
  // Floored, so that a time before 1970 keeps its nanoseconds within 0 .. 999,999,999.
  const auto seconds = ns / perSecond - (ns % perSecond < 0 ? 1 : 0);
  return timespec{static_cast<time_t>(seconds), static_cast<long>(ns - seconds * perSecond)};
}

// The number the kernel gives each disk it meets (a drive plugged in, a
// loop device set up), counted up, never given twice; a partition bears its
// disk's.
std::optional<std::uint64_t> diskSequence(dev_t device) {
  const auto folder = std::filesystem::path("/sys/dev/block") /
                      (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
  for (const auto& file : {folder / "diskseq", folder / ".." / "diskseq"}) {
    try {
      const auto text = readFileContents(file, 4096);
      std::uint64_t sequence = 0;
      if (std::from_chars(text.data(), text.data() + text.size(), sequence).ec == std::errc())
        return sequence;
    } catch (const FileSystemError&) {
      // Not kept for this device (kernels before 5.15): its parent's, or none.
    }
  }
  return std::nullopt;
}

// How far the clock of a FUSE daemon of a block device here lies from this
// machine's, measured once per mount by the stamps of one named file: never
// more than it is, since the clock is read after the file was stamped. A
// mount is told by its number and its disk's, since a number of a mount
// gone may be given again.
class DaemonClocks {
public:
  std::optional<RacyClean> now(const std::filesystem::path& folder, dev_t device, long fileSystemType) {
    struct statx mount {};
    const auto disk = diskSequence(device);
    if (!disk || ::statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID, &mount) != 0 ||
        !(mount.stx_mask & STATX_MNT_ID))
      return stampOfNamedFile(folder);
    const std::tuple key(device, mount.stx_mnt_id, *disk);
    std::optional<std::int64_t> offset;
    {
      const std::lock_guard lock(mutex_);
      if (const auto known = offsets_.find(key); known != offsets_.end()) offset = known->second;
    }
    if (!offset) {
      const auto stamped = stampOfNamedFile(folder);
      if (!stamped) return std::nullopt;
      offset = FileStamp::nanoseconds(stamped->at()) - clockNow(CLOCK_REALTIME);
      const std::lock_guard lock(mutex_);
      offsets_.insert_or_assign(key, *offset);
    }
    // The coarse clock, never ahead of the one a daemon reads after it.
    return RacyClean(device, fromNanoseconds(clockNow(CLOCK_REALTIME_COARSE) + *offset), fileSystemType);
  }

private:
  std::mutex mutex_;
  std::map<std::tuple<dev_t, std::uint64_t, std::uint64_t>, std::int64_t> offsets_;
};

// Where the volume refuses unnamed files, so that memory cards and disks
// shared with other systems are not written at every look: by this machine's
// clock where the kernel stamps the files, as its coarse clock that stamps
// them reads (never ahead of a stamp given after it); by the daemon's clock,
// measured once per mount, where a FUSE daemon of a block device here does;
// elsewhere (a network mount, stamped by its server) by the stamps of a file
// made there.
std::optional<RacyClean> momentWithoutUnnamedFiles(const std::filesystem::path& folder) {
  struct stat status {};
  struct statfs fileSystem {};
  if (::stat(folder.c_str(), &status) != 0 || ::statfs(folder.c_str(), &fileSystem) != 0) return std::nullopt;
  const auto type = static_cast<long>(fileSystem.f_type);
  const VolumeKind volume(type, status.st_dev);
  if (volume.stampedByThisKernel())
    return RacyClean(status.st_dev, fromNanoseconds(clockNow(CLOCK_REALTIME_COARSE)), type);
  if (volume.stampedByADaemonHere()) {
    static DaemonClocks clocks;
    return clocks.now(folder, status.st_dev, type);
  }
  return stampOfNamedFile(folder);
}

} // namespace

std::optional<RacyClean> RacyClean::now(const std::filesystem::path& folder) {
  if (const auto file = unnamedFile(folder); file.isOpen()) return stampOf(file);
  return momentWithoutUnnamedFiles(folder);
}

RacyClean::RacyClean(dev_t device, timespec at, long fileSystemType)
    : device_(device), at_(at), fileSystemType_(fileSystemType) {}

bool RacyClean::trusts(dev_t device, const timespec& modified, const timespec& changed) const {
  if (device != device_) return false;
  // A moment held at the earliest end has nothing older than it.
  std::int64_t limit = 0;
  if (__builtin_sub_overflow(FileStamp::nanoseconds(at_), timestampStep(modified, changed).count(), &limit))
    return false;
  return FileStamp::nanoseconds(modified) < limit && FileStamp::nanoseconds(changed) < limit;
}

bool RacyClean::trusts(const struct stat& file) const {
  return trusts(file.st_dev, file.st_mtim, file.st_ctim);
}

bool RacyClean::trusts(const FileStamp& stamp) const {
  return trusts(static_cast<dev_t>(stamp.device), fromNanoseconds(stamp.modifiedNs),
                fromNanoseconds(stamp.changedNs));
}

std::chrono::nanoseconds RacyClean::timestampStep(const timespec& modified, const timespec& changed) const {
  if (VolumeKind(fileSystemType_, device_).countsTwoSeconds()) return longestStep;
  const bool coarse = modified.tv_nsec == 0 || changed.tv_nsec == 0;
  return coarse ? std::chrono::seconds(1) : fineStep;
}

} // namespace velmora
