#pragma once

#include "core/archive/Archive.h"
#include "core/archive/ArchiveScan.h"
#include "core/archive/Manifest.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

namespace velmora {

// The manifests the last scans of one archive read, kept so that a scan of
// an archive that has not changed reads none of them again. Each scan still
// lists every folder and looks at every manifest file: one whose file is
// another (another inode or device), or whose size, modification time or
// change time differs, is read again, as is one that a folder takes over
// from another by a rename. A change can slip by those times only when it
// falls within the file system's time resolution of the last read; a
// manifest changed that recently is compared by its bytes until it has
// settled. Folders no longer there are forgotten. Scans from several threads
// take turns.
class ArchiveScanCache {
public:
  // A manifest changed less than this before a scan began is compared by
  // its bytes at the next one: more than any file system's time resolution.
  static constexpr std::chrono::seconds settleTime{2};

  // What Archive::scan() finds, with the same errors and log lines.
  ArchiveScan scan(const Archive& archive);
  // The manifests read and decoded since the cache was made.
  std::uint64_t manifestsRead() const;

private:
  // What identifies one version of a file without reading it.
  struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
  };
  struct Entry {
    FileStamp stamp;
    Manifest manifest;
    // False while the file changed too recently for its stamp to tell.
    bool settled = false;
    // The hash of the bytes the manifest was read from, while not settled.
    std::size_t bytesHash = 0;
    std::uint64_t seenInScan = 0;
  };

  // Any change after the scan that began at `scanStartNs` gives the file
  // another stamp.
  static bool settledBefore(const FileStamp& stamp, std::int64_t scanStartNs);
  Archive::ReadManifest manifestOf(const std::filesystem::path& folder, std::int64_t scanStartNs);
  Archive::ReadManifest readAnew(const std::filesystem::path& folder, const FileStamp& stamp,
                                 std::int64_t scanStartNs);

  mutable std::mutex mutex_;
  std::filesystem::path root_;
  // By folder path.
  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t scans_ = 0;
  std::uint64_t manifestsRead_ = 0;
};

} // namespace velmora
