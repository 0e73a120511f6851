#include "core/archive/ArchiveScanCache.h"

#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>

namespace velmora {

namespace {

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t nowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

// None when the file cannot be read: such a file is never taken as unchanged.
std::optional<std::size_t> hashOfBytes(const std::filesystem::path& file) {
  try {
    return std::hash<std::string>{}(readFileContents(file, FileContents::smallFileLimit));
  } catch (const FileSystemError&) {
    return std::nullopt;
  }
}

} // namespace

ArchiveScan ArchiveScanCache::scan(const Archive& archive) {
  const std::lock_guard lock(mutex_);
  if (archive.root() != root_) {
    entries_.clear();
    root_ = archive.root();
  }
  const auto scanStartNs = nowNs();
  ++scans_;
  auto result =
      archive.scan([&](const std::filesystem::path& folder) { return manifestOf(folder, scanStartNs); });
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.seenInScan != scans_; });
  return result;
}

std::uint64_t ArchiveScanCache::manifestsRead() const {
  const std::lock_guard lock(mutex_);
  return manifestsRead_;
}

bool ArchiveScanCache::settledBefore(const FileStamp& stamp, std::int64_t scanStartNs) {
  return std::max(stamp.modifiedNs, stamp.changedNs) <
         scanStartNs - std::chrono::nanoseconds(settleTime).count();
}

Archive::ReadManifest ArchiveScanCache::manifestOf(const std::filesystem::path& folder,
                                                   std::int64_t scanStartNs) {
  const auto file = folder / Manifest::fileName;
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    // Missing or no file: the read gives the error the scan reports.
    entries_.erase(folder.native());
    ++manifestsRead_;
    return Archive::readManifestFile(folder);
  }
  const FileStamp stamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                        static_cast<std::int64_t>(status.st_size), nanoseconds(status.st_mtim),
                        nanoseconds(status.st_ctim)};
  const auto found = entries_.find(folder.native());
  if (found == entries_.end() || found->second.stamp != stamp) return readAnew(folder, stamp, scanStartNs);
  auto& entry = found->second;
  if (!entry.settled) {
    if (hashOfBytes(file) != entry.bytesHash) return readAnew(folder, stamp, scanStartNs);
    // Any later change falls at least the settle time after this stamp.
    entry.settled = settledBefore(stamp, scanStartNs);
  }
  entry.seenInScan = scans_;
  return {entry.manifest, FileStatus::of(status)};
}

Archive::ReadManifest ArchiveScanCache::readAnew(const std::filesystem::path& folder, const FileStamp& stamp,
                                                 std::int64_t scanStartNs) {
  entries_.erase(folder.native());
  Entry entry;
  entry.stamp = stamp;
  entry.seenInScan = scans_;
  entry.settled = settledBefore(stamp, scanStartNs);
  std::optional<std::size_t> hash;
  // Hashed before the read: were the file to change in between, the hash
  // would not match at the next scan and the manifest would be read again.
  if (!entry.settled) hash = hashOfBytes(folder / Manifest::fileName);
  ++manifestsRead_;
  auto read = Archive::readManifestFile(folder);
  if (!entry.settled && !hash) return read;
  entry.manifest = read.manifest;
  entry.bytesHash = hash.value_or(0);
  entries_.emplace(folder.native(), std::move(entry));
  return read;
}

} // namespace velmora
