#pragma once

#include "core/archive/Archive.h"
#include "core/archive/ArchiveScan.h"
#include "core/archive/ArchiveScanIndex.h"
#include "core/archive/ArchiveWatch.h"
#include "core/archive/FileLooks.h"
#include "core/archive/Manifest.h"
#include "core/archive/RacyClean.h"
#include "core/foundation/FileStamp.h"
#include "core/foundation/FileStatus.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora {

// The last scan of one archive, kept so that a scan of an archive that has
// not changed reads no manifest again and hands out that same scan. Each
// scan still lists every folder and looks at every manifest and audio file:
// a manifest whose file is another (another inode or device), or whose size,
// modification time or change time differs, is read again, as is one that a
// folder takes over from another by a rename; any such change, a change of
// an audio file's status or of the folders makes a new scan. A change can
// slip by those times only when it falls within the file system's timestamp
// step of the last read: a manifest whose stamps are not older than a
// scan's start by that step (RacyClean, the moment as the archive's own file
// system tells it) is compared by its bytes until they are, and such an
// audio file makes a new scan. Scans from several threads take turns; one
// that waited for a scan that began after it was asked for takes that scan,
// which already sees every change made before.
//
// With an index file, the first scan of an archive starts from the scan the
// file keeps, checked as the last scan is, and scans that read manifests
// keep theirs there: at the first, and then after as many reads as a
// sixteenth of the recordings, so that a busy archive is not written out
// at every change. A kill loses only reads the next launch makes again.
//
// Each scan made anew starts a new generation; a scan handed out again, or
// made again from the index after it was let go while nothing changed,
// keeps its own. A reader that keeps what it found out from a scan can thus
// tell that it still holds, without the scan.
//
// A cache that watches the archive's folders (ArchiveWatch) from before
// each look on lets a reader that only shows the archive take the last
// look for one of its own while the watch saw no change since that look
// began, and for no longer than `watchTrustedFor`, which bounds what a
// watch cannot see. A reader that acts on the files always looks.
class ArchiveScanCache {
public:
  enum class Watching { off, on };
  // Who asks for the archive: a reader that shows it, or one that acts on its files.
  enum class Reader { acts, shows };

  ArchiveScanCache() = default;
  explicit ArchiveScanCache(Watching watching) { watchIf(watching); }
  explicit ArchiveScanCache(std::filesystem::path indexFile, Watching watching = Watching::off)
      : index_(ArchiveScanIndex(std::move(indexFile))) {
    watchIf(watching);
  }

  static constexpr std::chrono::minutes watchTrustedFor{5};

  // Stamps older than this when a scan begins are trusted on any file system.
  static constexpr std::chrono::seconds settleTime = RacyClean::longestStep;

  // Two scans of one cache with the same generation hold the same recordings.
  using Generation = std::uint64_t;
  struct Scanned {
    // Null only where `check` found the archive as the scan it let go.
    std::shared_ptr<const ArchiveScan> scan;
    Generation generation = 0;
  };

  // What Archive::scan() finds, with the same errors and log lines. Shared
  // with the callers of the scans before it while the archive is unchanged.
  std::shared_ptr<const ArchiveScan> scan(const Archive& archive) { return scanned(archive).scan; }
  // The same, with its generation. `askedAt` is when the caller's reader
  // asked for it: a scan or check begun since serves it.
  // With `looks`, the status of every manifest and audio file it looked at
  // is noted there; none when a scan or look begun since served it.
  using TimePoint = std::chrono::steady_clock::time_point;
  Scanned scanned(const Archive& archive, TimePoint askedAt = std::chrono::steady_clock::now(),
                  FileLooks* looks = nullptr, Reader reader = Reader::acts);
  // The generation of the archive as it is now, looked at as a scan looks
  // at it, and the scan where it is kept: a scan let go is not made again
  // while the archive is as it was. A changed archive is scanned.
  Scanned check(const Archive& archive, TimePoint askedAt = std::chrono::steady_clock::now(),
                Reader reader = Reader::acts);
  // The count of changes the archive's watch saw, for a reader that keeps
  // what it found in the recordings' folders; none while nothing is
  // watched. Equal counts mean no change to a watched folder in between.
  std::optional<std::uint64_t> watchedChanges();
  // The last scan as it is kept, or as the index keeps it, without a look
  // at the archive: the recordings as they were when last looked at, maybe
  // no longer so, for a first picture that a check follows. Waits for no
  // check, only for a read of the index begun elsewhere. Null when nothing
  // is known of the archive, or the last scan was let go.
  Scanned asLastSeen(const Archive& archive);
  // The manifests read and decoded since the cache was made.
  std::uint64_t manifestsRead() const;
  // Lets the last scan go when no scan was asked for in `unused` (a check
  // that found the archive as it was asks for none), once the
  // index file holds what was read since it was written: an application
  // left alone keeps no recording in memory, and its next scan starts from
  // the index. What tells a change (the stamps of the files it looked at)
  // is kept, for `check`. Gives the time still to wait when a scan was
  // asked for since; none when nothing is kept any more, or nothing can be
  // let go (without an index file).
  std::optional<std::chrono::steady_clock::duration>
  releaseIfUnusedFor(std::chrono::steady_clock::duration unused);

private:
  // A folder's manifest as the last scan read it, and the audio file it names as that scan saw it.
  struct Entry {
    FileStamp stamp;
    // That scan's recording from this folder, which holds the manifest; null
    // where the scan holds none from it (another folder holds its ID), and
    // once the scan was let go.
    const LocalRecording* recording = nullptr;
    // That scan held a recording from this folder.
    bool holdsRecording = false;
    // False while the file changed too recently for its stamp to tell.
    bool settled = false;
    // The hash of the bytes the manifest was read from, while not settled.
    std::size_t bytesHash = 0;
    // The audio file the manifest names, and its status; none for none.
    std::optional<std::string> audioName = std::nullopt;
    std::optional<FileStatus> audioFile = std::nullopt;

    // Links the entry to the scan's recording from its folder.
    void link(const LocalRecording& scanned);
  };
  using Entries = std::unordered_map<std::string, Entry>;

  // Any change after the moment `scanStart` gives the file another stamp.
  static bool settledBefore(const FileStamp& stamp, const std::optional<RacyClean>& scanStart);
  // The entry of the last scan still true of the folder's manifest file,
  // whose status is `status`; none when it must be read again.
  Entry* unchangedEntry(const FolderPath& folder, const struct stat& status,
                        const std::optional<RacyClean>& scanStart);
  // The status of the folder's manifest file; none when it is missing or no regular file.
  static std::optional<struct stat> manifestStatus(const FolderPath& folder, RecordingFolderLookup& lookup);
  // The audio file of the folder's recording is as the last scan saw it,
  // and its stamps are old enough to show any change since.
  bool audioUnchanged(const FolderPath& folder, const Entry& entry, RecordingFolderLookup& lookup,
                      FileLooks* looks) const;
  // Every folder and file the last scan saw is as it was, whether that scan is kept or was let go.
  bool lastStillHolds(const std::vector<FolderPath>& folders, const std::optional<RacyClean>& scanStart,
                      FileLooks* looks);
  // What one new scan carries from folder to folder.
  struct Pass {
    const std::optional<RacyClean>& scanStart;
    Entries& next;
    // Each manifest is read into it in turn.
    Archive::ManifestBytes& buffer;
    FileLooks* looks;
  };
  Archive::ReadManifest manifestOf(const FolderPath& folder, RecordingFolderLookup& lookup, const Pass& pass);
  Archive::ReadManifest readAnew(const FolderPath& folder, RecordingFolderLookup& lookup, const Pass& pass);
  // What a scan gives the index to keep: its recordings, which `scan` holds.
  struct ToKeep {
    std::filesystem::path root;
    std::shared_ptr<const ArchiveScan> scan;
    RacyClean started;
    std::vector<ArchiveScanIndex::Kept> folders;
  };
  // The scan, and in `toKeep` what the index should keep of it, if anything;
  // without `needed`, none where the last scan was let go and still holds.
  Scanned scanLocked(const Archive& archive, bool needed, std::chrono::steady_clock::time_point asked,
                     FileLooks* looks, std::optional<ToKeep>& toKeep);
  // The same, with the index written out as it says, or the last look
  // taken as one of its own for a reader that shows the archive while the
  // watch vouches for it.
  Scanned scanWith(const Archive& archive, bool needed, TimePoint asked, FileLooks* looks = nullptr,
                   Reader reader = Reader::acts);
  void watchIf(Watching watching);
  // The watch saw no change since the last look began, and that look is recent enough to trust it.
  bool watchVouches();
  // Drops the last scan and its entries, their memory with them.
  void forgetLast();
  // Makes `scan` the last one, of a generation of its own.
  void replaceLast(std::shared_ptr<const ArchiveScan> scan);
  // Points each folder's entry at the recording `last_` holds from it.
  void linkEntries();
  // Starts from the scan the index keeps of the archive at `root`, if any,
  // when the last scan was of another archive.
  void adoptRoot(const std::filesystem::path& root);
  // Starts from the scan the index keeps of the archive at `root_`, if any.
  void adoptIndex();
  // Hands `last_` to asLastSeen.
  void publishLast();
  // Makes the scan let go again from the index; false, and the index's
  // scan (if any) as a new last one, unless the index holds it as it was
  // let go.
  bool readoptIndex();
  // The last scan, for the index, when enough was read since it was kept;
  // with `anyRead`, when anything was.
  std::optional<ToKeep> whatToKeep(bool anyRead = false);

  mutable std::mutex mutex_;
  std::filesystem::path root_;
  // By folder path, for the folders of `last_`.
  Entries entries_;
  std::shared_ptr<const ArchiveScan> last_;
  // Whether there is a last scan, kept or let go, and what it held.
  bool lastKnown_ = false;
  std::size_t lastRecordings_ = 0;
  bool lastBroken_ = false;
  Generation generation_ = 0;
  // The moment the last scan began, on the archive's file system.
  std::optional<RacyClean> lastStarted_;
  std::uint64_t manifestsRead_ = 0;
  // When a scan was last asked for.
  std::chrono::steady_clock::time_point lastAsked_;
  // When the last scan, or the last look that found it still true, began.
  std::optional<std::chrono::steady_clock::time_point> lastLookedAt_;
  // Set when the cache is made, and not under `mutex_`.
  std::optional<ArchiveWatch> watch_;
  // The watch's count of changes from before the last look, when the watch
  // covered every folder it listed; none when it did not, or the look failed.
  std::optional<std::uint64_t> watchedSince_;
  std::optional<ArchiveScanIndex> index_;
  // `last_` and its archive for asLastSeen, which a check under `mutex_`
  // must not hold up; `adopting_` while the index is read under `mutex_`.
  std::mutex seenMutex_;
  std::condition_variable seenAdopted_;
  bool adopting_ = false;
  std::filesystem::path seenRoot_;
  Scanned seen_;
  // Manifests read since the index was last written, and whether it was in this run.
  std::uint64_t readSinceKept_ = 0;
  bool keptOnce_ = false;
};

} // namespace velmora
