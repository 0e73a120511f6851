/*
 * Builds the storage status from the settings, the saved state, the decoded storage state and the
 * files of the scanned recordings. load checks that the storage is on, fetches the copies, tallies
 * them against the scan if there is one, and lets of join the results. One function,
 * bytesToUpload, decides what waits, both for the tally and for a single recording. The line
 * methods then turn the finished fields into text.
 */
#include "core/status/StorageStatus.h"

#include "core/archive/ArchiveScan.h"
#include "core/archive/RecordingFiles.h"
#include "core/bucket/BucketFiles.h"
#include "core/bucket/BucketKeyStore.h"
#include "core/bucket/BucketStateStore.h"
#include "core/foundation/Url.h"
#include "core/settings/BucketPlace.h"
#include "core/settings/Config.h"
#include "core/settings/StateStore.h"
#include "core/settings/StorageState.h"
#include "core/speech/SpeechModelStatus.h"
#include "core/status/CountText.h"
#include "core/status/StorageStateCache.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace velmora {

namespace {

// Whether "storage.key" holds a key its reader accepts.
KeyPresence storageKeyPresence(const std::filesystem::path& file) {
  // Whatever the reader throws becomes a presence value here, so a bad key file shows up in the
  // status instead of ending the load.
  try {
    return BucketKeyStore(file).load() ? KeyPresence::file : KeyPresence::missing;
  } catch (...) {
    return KeyPresence::unreadable;
  }
}

std::string hostOf(const std::string& endpoint) {
  const auto url = Url::parse(endpoint);
  if (!url || !url->host() || url->host()->empty()) return endpoint;
  return *url->host();
}

using CopiedFiles = std::vector<StorageStateCache::CopiedFile>;

std::optional<std::uint64_t> bytesToUpload(const LocalRecording& recording, const CopiedFiles& copied,
                                           bool uploadVideos, RecordingFiles& files) {
  auto names = BucketFiles::names(recording.manifest);
  // Videos are dropped before the comparison, so with their upload off a recording that lacks only
  // its video counts as stored.
  if (!uploadVideos)
    std::erase_if(names, [&](const std::string& name) {
      return BucketFiles::kind(name, &recording.manifest) == BucketFiles::Kind::video;
    });
  // The statuses are matched to the names by position, so the names must not change after this
  // call.
  const auto statuses = files.statuses(recording, names);
  // None and zero differ: an empty file not yet copied gives 0 and its recording still waits,
  // while none means that nothing waits.
  std::optional<std::uint64_t> waiting;
  for (std::size_t index = 0; index < names.size(); ++index) {
    const auto& file = statuses[index];
    // A name without a regular file on disk adds nothing, whatever the storage state records for
    // it.
    if (!file.regular || StorageStateCache::Copies::isCopied(copied, names[index], file)) continue;
    // With uncopied files of 300 and 200 bytes, none becomes 300 and then 500.
    waiting = waiting.value_or(0) + file.size;
  }
  return waiting;
}

} // namespace

std::optional<StorageStatus> StorageStatus::load(const Config& config, const ArchiveScan* scan,
                                                 const StorageState& state) {
  // Both helpers last for this call only, so nothing is reused by the next one; callers that load
  // repeatedly gain from passing their own to the other overload.
  RecordingFiles files;
  StorageStateCache storedStates;
  return load(config, scan, state, files, storedStates);
}

std::optional<StorageStatus> StorageStatus::load(const Config& config, const ArchiveScan* scan,
                                                 const StorageState& state, RecordingFiles& files,
                                                 StorageStateCache& storedStates) {
  // Tested first, so that with the storage off neither the storage state nor the key file is read.
  if (!config.storage().enabled) return std::nullopt;
  const auto stored = copies(config, storedStates);
  return of(config, state, *stored,
            scan ? std::optional(tally(*scan, *stored, config.storage().uploadVideos, files)) : std::nullopt);
}

std::shared_ptr<const StorageStateCache::Copies> StorageStatus::copies(const Config& config,
                                                                       StorageStateCache& storedStates) {
  // The store can be a temporary because the cache keeps its path and not the store itself.
  return storedStates.peek(BucketStateStore(config.paths.storageState()), config.storagePlace());
}

StorageStatus::Tally StorageStatus::tally(const ArchiveScan& scan, const StorageStateCache::Copies& copies,
                                          bool uploadVideos, RecordingFiles& files) {
  Tally tally;
  // A named constant of the map's value type, so that the choice below binds a reference and
  // copies no vector.
  const CopiedFiles noCopies;
  for (const auto& [id, recording] : scan.recordings) {
    // The lookup goes by the manifest's ID, not by the key of the scan's map. A recording the
    // storage state does not know gets the empty list, so each regular file considered counts as
    // waiting.
    const auto found = copies.recordings.find(recording.manifest.id);
    const auto bytes = bytesToUpload(recording, found == copies.recordings.end() ? noCopies : found->second,
                                     uploadVideos, files);
    if (!bytes) {
      ++tally.stored;
      continue;
    }
    ++tally.waiting;
    tally.bytesWaiting += *bytes;
  }
  return tally;
}

StorageStatus StorageStatus::of(const Config& config, const StorageState& state,
                                const StorageStateCache::Copies& copies, const std::optional<Tally>& tally) {
  const auto& settings = config.storage();
  StorageStatus status;
  // The key file is looked at anew for each status, unlike the storage state, which the cache may
  // serve.
  status.key = storageKeyPresence(config.paths.storageKey());
  status.host = hostOf(config.storageEndpoint());
  status.bucket = settings.bucket;
  status.paused = state.paused;
  status.lastSuccessAt = state.lastSuccessAt;
  status.failed = static_cast<std::int64_t>(state.failuresAlerted.size());
  status.inboxFiles = copies.inboxFiles;
  status.inboxRefused = copies.inboxRefused;
  // Without a tally the three fields stay zero, so the status alone does not tell an unscanned
  // archive from an empty one.
  if (tally) {
    status.stored = tally->stored;
    status.waiting = tally->waiting;
    status.bytesWaiting = tally->bytesWaiting;
  }
  return status;
}

std::optional<std::uint64_t> StorageStatus::waitingBytes(const LocalRecording& recording,
                                                         const BucketState::FileRecords& records,
                                                         bool uploadVideos) {
  RecordingFiles files;
  return bytesToUpload(recording, StorageStateCache::Copies::filesOf(records), uploadVideos, files);
}

std::string StorageStatus::placeLine() const { return bucket + " on " + host; }

std::string StorageStatus::countsLine() const {
  return CountText::recordings(stored) + " stored, " + std::to_string(waiting) + " waiting";
}

std::optional<std::string> StorageStatus::waitingSizeLine() const {
  // Recordings that wait with only empty files have a count but no size, so the line is left out
  // for them too.
  if (waiting < 1 || bytesWaiting == 0) return std::nullopt;
  return SpeechModelStatus::size(bytesWaiting) + " to upload";
}

std::optional<std::string> StorageStatus::inboxLine() const {
  if (inboxFiles < 1) return std::nullopt;
  return CountText::files(inboxFiles) + " in the inbox";
}

std::optional<std::string> StorageStatus::keyLine() const {
  // Written without a default, so that a compiler can warn when a new presence value is not
  // handled here.
  switch (key) {
  case KeyPresence::missing:
    return "No access key is stored";
  case KeyPresence::unreadable:
    return "The access key file cannot be read";
  case KeyPresence::file:
  case KeyPresence::environment:
    break;
  }
  return std::nullopt;
}

} // namespace velmora
