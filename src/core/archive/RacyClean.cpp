#include "core/archive/RacyClean.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/FileDescriptor.h"
#include "core/foundation/FileStamp.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>

namespace velmora {

namespace {

// statfs's f_type of the FAT family, whose clock counts two seconds.
constexpr long msdosFileSystem = 0x4d44;
constexpr long exfatFileSystem = 0x2011bab0;

// More than the tick of any kernel's or file server's clock.
constexpr std::chrono::nanoseconds fineStep = std::chrono::milliseconds(100);

// A file made only to be stamped: unnamed where the file system allows;
// elsewhere named as a temporary file, which the clearing of leftovers
// removes should a kill leave it.
FileDescriptor stampedFile(const std::filesystem::path& folder, std::optional<std::filesystem::path>& named) {
  FileDescriptor file(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (file.isOpen()) return file;
  named = Atomic::temporaryPath(folder / "clock");
  file.reset(::open(named->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
  if (!file.isOpen()) named.reset();
  return file;
}

} // namespace

std::optional<RacyClean> RacyClean::now(const std::filesystem::path& folder) {
  std::optional<std::filesystem::path> named;
  const auto file = stampedFile(folder, named);
  if (!file.isOpen()) return std::nullopt;
  struct stat status {};
  struct statfs fileSystem {};
  const bool seen = ::fstat(file.get(), &status) == 0 && ::fstatfs(file.get(), &fileSystem) == 0;
  if (named) ::unlink(named->c_str());
  if (!seen) return std::nullopt;
  return RacyClean(status.st_dev, status.st_ctim, static_cast<long>(fileSystem.f_type));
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
  const auto time = [](std::int64_t ns) {
    constexpr std::int64_t perSecond = 1'000'000'000;
    // Floored, so that a time before 1970 keeps its nanoseconds within 0 .. 999,999,999.
    const auto seconds = ns / perSecond - (ns % perSecond < 0 ? 1 : 0);
    return timespec{static_cast<time_t>(seconds), static_cast<long>(ns - seconds * perSecond)};
  };
  return trusts(static_cast<dev_t>(stamp.device), time(stamp.modifiedNs), time(stamp.changedNs));
}

std::chrono::nanoseconds RacyClean::timestampStep(const timespec& modified, const timespec& changed) const {
  if (fileSystemType_ == msdosFileSystem || fileSystemType_ == exfatFileSystem) return longestStep;
  const bool coarse = modified.tv_nsec == 0 || changed.tv_nsec == 0;
  return coarse ? std::chrono::seconds(1) : fineStep;
}

} // namespace velmora
