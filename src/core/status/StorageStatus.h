#pragma once

#include "core/bucket/BucketState.h"
#include "core/foundation/Timestamp.h"
#include "core/settings/StoragePause.h"
#include "core/status/KeyPresence.h"
#include "core/status/StorageStateCache.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct ArchiveScan;
struct Config;
struct LocalRecording;
class RecordingFiles;
struct StorageState;

// The copy of the archive in the storage bucket as the status shows it.
// Made from the files on this computer alone: it never talks to the storage.
struct StorageStatus {
  static constexpr std::string_view notCopiedYet = "Not copied yet";

  // The endpoint's host, or the whole endpoint when it has none.
  std::string host;
  std::string bucket;
  // The storage access key file.
  KeyPresence key = KeyPresence::missing;
  std::optional<StoragePause> paused = std::nullopt;
  // The end of the last successful storage pass.
  std::optional<Timestamp> lastSuccessAt = std::nullopt;
  // Recordings whose storage failure was notified.
  std::int64_t failed = 0;
  // Recordings with nothing left to upload.
  std::int64_t stored = 0;
  // Recordings with at least one file to upload.
  std::int64_t waiting = 0;
  std::uint64_t bytesWaiting = 0;
  std::int64_t inboxFiles = 0;
  std::int64_t inboxRefused = 0;

  // None when the storage is off. `scan` is none when the archive could not
  // be scanned. Never fails, logs nothing, writes nothing: unreadable files
  // count as a missing key or an empty storage state.
  static std::optional<StorageStatus> load(const Config& config, const ArchiveScan* scan,
                                           const StorageState& state);
  // The same, sharing the looks at the recordings' files through `files`
  // and the storage state as last read through `storedStates`.
  static std::optional<StorageStatus> load(const Config& config, const ArchiveScan* scan,
                                           const StorageState& state, RecordingFiles& files,
                                           StorageStateCache& storedStates);

  // How the recordings' files stand against the storage state.
  struct Tally {
    std::int64_t stored = 0;
    std::int64_t waiting = 0;
    std::uint64_t bytesWaiting = 0;

    bool operator==(const Tally&) const = default;
  };
  // What the storage state holds for the configured place, as last read
  // through `storedStates`; empty when it cannot be read or decoded.
  static std::shared_ptr<const StorageStateCache::Copies> copies(const Config& config,
                                                                 StorageStateCache& storedStates);
  static Tally tally(const ArchiveScan& scan, const StorageStateCache::Copies& copies, bool uploadVideos,
                     RecordingFiles& files);
  // The status with the storage on, the storage state `copies` and the
  // archive's tally, none when it could not be scanned.
  static StorageStatus of(const Config& config, const StorageState& state,
                          const StorageStateCache::Copies& copies, const std::optional<Tally>& tally);
  // The bytes of the recording's files that the storage state does not
  // record with their present size and modification time; none when no file
  // waits. Videos count only when they are uploaded.
  static std::optional<std::uint64_t>
  waitingBytes(const LocalRecording& recording, const BucketState::FileRecords& records, bool uploadVideos);

  // "<bucket> on <host>".
  std::string placeLine() const;
  // "1 recording stored, 3 waiting".
  std::string countsLine() const;
  // "12.3 MB to upload"; none while nothing with bytes waits.
  std::optional<std::string> waitingSizeLine() const;
  // "2 files in the inbox"; none for an empty inbox.
  std::optional<std::string> inboxLine() const;
  // Why no key can be used; none when one is stored.
  std::optional<std::string> keyLine() const;

  bool operator==(const StorageStatus&) const = default;
};

} // namespace velmora
