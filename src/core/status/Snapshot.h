#pragma once

#include "core/archive/ArchiveScan.h"
#include "core/archive/ArchiveScanCache.h"
#include "core/foundation/Timestamp.h"
#include "core/record/CapturePermissions.h"
#include "core/settings/ModelChoice.h"
#include "core/settings/ModelProvider.h"
#include "core/settings/Pause.h"
#include "core/speech/SpeechModelStatus.h"
#include "core/status/AppFacts.h"
#include "core/status/ArchiveCounts.h"
#include "core/status/ArchiveLooksCache.h"
#include "core/status/BalanceInfo.h"
#include "core/status/KeyPresence.h"
#include "core/status/LastRunInfo.h"
#include "core/status/LoginItemState.h"
#include "core/status/SessionState.h"
#include "core/status/StorageStatus.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace velmora {

struct AppState;
struct Config;
class StorageStateCache;

// The read-only picture of everything the status views show, read from the
// files of the application-support folder and the archive at one instant.
struct Snapshot {
  Timestamp takenAt;
  std::optional<LastRunInfo> lastRun = std::nullopt;
  ArchiveCounts archive = {};
  SessionState session = SessionState::notConnected();
  bool transcriptionEnabled = false;
  // Where each provider's key comes from; no entry for the local server.
  std::map<ModelProvider, KeyPresence> modelKeys = {};
  bool processingEnabled = false;
  std::optional<ModelChoice> cleanupModel = std::nullopt;
  std::optional<ModelChoice> summaryModel = std::nullopt;
  std::map<ModelProvider, Pause> processingPaused = {};
  // The address of each provider whose model server was found not running;
  // only the coordinator knows and fills it.
  std::map<ModelProvider, std::string> modelServersNotRunning = {};
  // Only while transcription is on with an engine other than ElevenLabs.
  std::optional<SpeechModelStatus> speechModel = std::nullopt;
  // Set by the coordinator when the on-device model failed to load.
  bool speechModelLoadFailed = false;
  // The transcription pause and when it began.
  std::optional<Pause> pause = std::nullopt;
  std::optional<Timestamp> pausedAt = std::nullopt;
  // The providers whose stored key was refused: the transcription engine
  // while transcription is paused for its key, and each provider whose
  // refinement is paused for its key.
  std::set<ModelProvider> rejectedKeys = {};
  // Only for the ElevenLabs engine.
  std::optional<BalanceInfo> balance = std::nullopt;
  // The protected folder that holds the archive.
  std::optional<std::string> protectedLocation = std::nullopt;
  std::optional<bool> notificationsAllowed = std::nullopt;
  LoginItemState loginItem = LoginItemState::unknown;
  CapturePermissions capturePermissions = {};
  // None while the storage is off.
  std::optional<StorageStatus> storage = std::nullopt;

  // Reads every source and never fails: a source that cannot be read
  // becomes a value that says so, and an unreadable token file, key file or
  // archive writes one error line on the app logger. Writes nothing.
  // `timeZone` is the zone of the archive's folder names.
  static Snapshot load(const Config& config, Timestamp now, const AppFacts& facts,
                       const std::string& timeZone);
  // The same, with the archive scanned through `scans`, the storage state
  // read through `storedStates` and the recordings' files looked at through
  // `archiveLooks`, for a snapshot asked for at `askedAt`: a check of the
  // archive or looks at its files begun since serve it, such as those of a
  // list asked for at the same moment.
  static Snapshot load(const Config& config, Timestamp now, const AppFacts& facts,
                       const std::string& timeZone, ArchiveScanCache& scans, StorageStateCache& storedStates,
                       ArchiveLooksCache& archiveLooks,
                       std::chrono::steady_clock::time_point askedAt = std::chrono::steady_clock::now());
  // The same, with the archive as `scanned`, asked for at `askedAt`, found
  // it: looks at its files begun since are as good as any taken now.
  static Snapshot load(const Config& config, Timestamp now, const AppFacts& facts,
                       const ArchiveScanCache::Scanned& scanned,
                       std::chrono::steady_clock::time_point askedAt, StorageStateCache& storedStates,
                       ArchiveLooksCache& archiveLooks);

  // The looks at the recordings' files that a snapshot of `scanned` takes,
  // through the same caches: where the kept ones hold for a snapshot asked
  // for at `askedAt`, those. `state` is the state file as read for it.
  // Shared with the snapshots, which take them in turn.
  static ArchiveLooksCache::Looks archiveLooks(const Config& config, const AppState& state,
                                               const ArchiveScanCache::Scanned& scanned,
                                               StorageStateCache& storedStates,
                                               ArchiveLooksCache& archiveLooks,
                                               std::chrono::steady_clock::time_point askedAt);

  // A fresh installation: no login, no storage, nothing in the archive.
  bool isNew() const;
  // Missing when the provider has no entry.
  KeyPresence modelKey(ModelProvider provider) const;
  // The local server needs no key; any other provider needs a stored one.
  bool modelReady(ModelProvider provider) const;
  std::set<ModelProvider> readyProviders() const;

  bool operator==(const Snapshot&) const = default;

private:
  // The archive as it is now: with `needed`, always with its scan.
  using Scanning = std::function<ArchiveScanCache::Scanned(bool needed)>;
  static Snapshot loadWith(const Config& config, Timestamp now, const AppFacts& facts,
                           const Scanning& scanArchive, std::chrono::steady_clock::time_point askedAt,
                           StorageStateCache& storedStates, ArchiveLooksCache& archiveLooks);
};

} // namespace velmora
