#pragma once

#include "core/archive/ArchiveScan.h"
#include "core/archive/ArchiveScanCache.h"
#include "core/settings/ProcessingSettings.h"
#include "core/status/ArchiveCounts.h"
#include "core/status/StorageStateCache.h"
#include "core/status/StorageStatus.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// What the counts and the storage status found by looking at the
// recordings' files (transcripts, summaries, audio), kept while none of the
// recordings' folders changed, so that the snapshots of an archive left
// alone look at none of those files again, nor need its scan. The folders
// are those the scan cache's watch covers (ArchiveScanCache::Watching),
// from before its first look at the archive on, so that the first asking
// again (the list opened after the launch) takes the launch's looks. A
// change in a watched folder, another generation of the scan, another
// storage state or settings, or an age of `maxAge` make the next snapshot
// look again; the age bounds what a watch cannot see (FolderWatch). Without
// a watch, looks are kept only for those asked for before they began: from
// several threads they take turns, and one asked for before the last looks
// began takes them, as they already see every change made before.
class ArchiveLooksCache {
public:
  static constexpr std::chrono::minutes maxAge{5};

  // Looks kept only for those asked for before they began.
  ArchiveLooksCache() = default;
  // Looks kept while the watch of `scans` saw no change since they began.
  explicit ArchiveLooksCache(ArchiveScanCache& scans) : scans_(&scans) {}

  // What the looks depend on besides the files.
  struct Settings {
    std::int64_t maxAttempts = 0;
    std::vector<std::string> retranscribe;
    std::optional<ProcessingSettings> processing;
    // Whether the storage is on, and with it whether videos are uploaded.
    std::optional<bool> uploadVideos;

    bool operator==(const Settings&) const = default;
  };
  struct Looks {
    ArchiveCounts counts;
    // None with the storage off.
    std::optional<StorageStatus::Tally> storage;
    // The recordings whose manifest binds a transcript to their present
    // audio that their files do not bear out (TranscribePlanner).
    std::set<std::string> transcriptsNotCurrent;

    bool operator==(const Looks&) const = default;
  };
  using Look = std::function<Looks(const ArchiveScan&)>;
  using Scan = std::function<ArchiveScanCache::Scanned()>;

  // What `look` gives for the archive's scan, the storage state `copies`
  // (null with the storage off) and `settings`; the last looks when nothing
  // changed since, or when they began at `askedAt` or after. `current` is
  // the archive's scan as it is now, where its cache still keeps it; `scan`
  // gives it where not, and only when the archive is to be looked at again.
  // Its failure is thrown.
  Looks looks(const ArchiveScanCache::Scanned& current, const Scan& scan,
              const std::shared_ptr<const StorageStateCache::Copies>& copies, const Settings& settings,
              const Look& look, std::chrono::steady_clock::time_point askedAt);
  // The recordings the last looks found with a transcript not current, as
  // they were then, when those looks were of the scan of `generation`.
  std::optional<std::set<std::string>>
  lastTranscriptsNotCurrent(ArchiveScanCache::Generation generation) const;
  // The times `look` ran since the cache was made.
  std::uint64_t looksTaken() const;

private:
  struct Kept {
    ArchiveScanCache::Generation generation = 0;
    // Only to tell the same storage state again: what it holds goes with its last user.
    std::weak_ptr<const StorageStateCache::Copies> copies;
    Settings settings;
    Looks looks;
    // Set when the folders were watched from before the looks on, with the
    // watch's count of changes as it stood then.
    std::optional<std::uint64_t> changesBefore;
    std::chrono::steady_clock::time_point takenAt;
  };

  // The kept looks hold for these inputs now, for a look asked for at `askedAt`.
  bool stillHold(ArchiveScanCache::Generation generation,
                 const std::shared_ptr<const StorageStateCache::Copies>& copies, const Settings& settings,
                 std::chrono::steady_clock::time_point askedAt);
  // No change to the watched folders since the kept looks, and they are not too old.
  bool watchedUnchanged();
  // The watch's count of changes now; none when nothing is watched.
  std::optional<std::uint64_t> watchedChanges();

  mutable std::mutex mutex_;
  ArchiveScanCache* scans_ = nullptr;
  std::optional<Kept> kept_;
  std::uint64_t looksTaken_ = 0;
};

} // namespace velmora
