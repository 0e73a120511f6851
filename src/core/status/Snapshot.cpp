/*
 * Gathers the status from the state file, the token and key files, the storage state and the
 * archive. The load overloads differ in where the archive scan and the caches come from; each
 * wraps its scan in a function and passes it to loadWith, which fills the fields. Looks at the
 * recordings' files go through ArchiveLooksCache, which is given callbacks for the scan and for a
 * fresh look. Failures of the token file, a key file or the archive are caught close to the read,
 * so the other fields are still filled.
 */
#include "core/status/Snapshot.h"

#include "core/archive/Archive.h"
#include "core/archive/ArchiveScanCache.h"
#include "core/archive/RecordingFiles.h"
#include "core/bucket/BucketFiles.h"
#include "core/foundation/Log.h"
#include "core/models/ModelKeyStore.h"
#include "core/plaud/TokenStore.h"
#include "core/settings/Config.h"
#include "core/settings/StateStore.h"
#include "core/status/ArchiveLooksCache.h"
#include "core/status/StorageStateCache.h"
#include "core/transcribe/TranscribePlanner.h"

namespace velmora {

namespace {

SessionState readSession(const Config& config, Timestamp now, const std::optional<LastRunInfo>& lastRun) {
  try {
    // No stored tokens become notConnected in SessionState::of, while an exception becomes
    // unreadable, so a damaged file is not mistaken for a missing login.
    return SessionState::of(TokenStore(config.paths.tokens()).load(), now, lastRun);
  } catch (...) {
    Log::app().error("token file unreadable");
    return SessionState::unreadable();
  }
}

std::map<ModelProvider, KeyPresence> readModelKeys(const Config& config) {
  const ModelKeyStore store(config);
  std::map<ModelProvider, KeyPresence> keys;
  for (const auto provider : allModelProviders) {
    if (!needsKey(provider)) continue;
    // The key from the environment wins: the key file is then not read at all, so an unreadable
    // one is neither logged nor reported.
    if (provider == ModelProvider::elevenlabs && config.elevenLabsEnvKey) {
      keys[provider] = KeyPresence::environment;
      continue;
    }
    // Caught for each provider by itself, so one unreadable file leaves the other entries intact.
    try {
      keys[provider] = store.loadFile(provider) ? KeyPresence::file : KeyPresence::missing;
    } catch (...) {
      Log::app().error("{} key file unreadable", pub(rawValue(provider)));
      keys[provider] = KeyPresence::unreadable;
    }
  }
  return keys;
}

// Counts the recordings and, with the storage on (`copies`), tallies them
// against the storage state. The two look at many of the same files: at the
// first look at a recording's files the storage's are looked at too.
ArchiveLooksCache::Looks lookAtRecordings(const ArchiveScan& scan, const StorageStateCache::Copies* copies,
                                          const ArchiveLooksCache::Settings& settings) {
  auto files = copies ? RecordingFiles([](const LocalRecording& recording) {
    return BucketFiles::names(recording.manifest);
  })
                      : RecordingFiles();
  ArchiveLooksCache::Looks looks;
  looks.counts =
      ArchiveCounts::of(scan, settings.maxAttempts, settings.retranscribe, settings.processing, files);
  // uploadVideos is dereferenced without a test: the settings must come from looksSettings with
  // the same copies, which sets it exactly when copies is not null.
  if (copies) looks.storage = StorageStatus::tally(scan, *copies, *settings.uploadVideos, files);
  looks.transcriptsNotCurrent = TranscribePlanner::transcriptsNotCurrent(scan.recordings, files);
  return looks;
}

ArchiveLooksCache::Settings looksSettings(const Config& config, const AppState& state,
                                          const std::shared_ptr<const StorageStateCache::Copies>& copies) {
  // What lookAtRecordings uses from the config and the state goes through this value, so the cache
  // is handed the same settings as the look itself.
  return {config.transcription().maxAttempts, state.transcription.retranscribe, config.processing(),
          copies ? std::optional(config.storage().uploadVideos) : std::nullopt};
}

// A null result stands for the storage being off from here on: it leaves out the tally, the
// uploadVideos setting and the snapshot's storage field.
std::shared_ptr<const StorageStateCache::Copies> storageCopies(const Config& config,
                                                               StorageStateCache& storedStates) {
  return config.storage().enabled ? StorageStatus::copies(config, storedStates) : nullptr;
}

ArchiveLooksCache::Looks takeLooks(ArchiveLooksCache& archiveLooks, const ArchiveScanCache::Scanned& current,
                                   const ArchiveLooksCache::Scan& scan,
                                   const std::shared_ptr<const StorageStateCache::Copies>& copies,
                                   const ArchiveLooksCache::Settings& settings,
                                   std::chrono::steady_clock::time_point askedAt) {
  // Inside the lambda, scan is the archive scan passed in by the cache; it hides the outer
  // parameter of that name, which is a function that fetches one.
  return archiveLooks.looks(
      current, scan, copies, settings,
      [&](const ArchiveScan& scan) { return lookAtRecordings(scan, copies.get(), settings); }, askedAt);
}

std::optional<SpeechModelStatus> readSpeechModel(const Config& config) {
  const auto& transcription = config.transcription();
  // Returns before the model folder is touched, as no on-device model is in use in either case.
  if (!transcription.enabled || transcription.engine == ModelProvider::elevenlabs) return std::nullopt;
  return SpeechModelStatus::read(transcription.localModel, SpeechModelFolder(config.paths.models()));
}

// The looks at the archive as it is now; none, after a line, when it cannot
// be read. The scan is needed only when the looks are taken again.
std::optional<ArchiveLooksCache::Looks>
looksOrNothing(const std::function<ArchiveScanCache::Scanned(bool needed)>& scanArchive,
               ArchiveLooksCache& archiveLooks,
               const std::shared_ptr<const StorageStateCache::Copies>& copies,
               const ArchiveLooksCache::Settings& settings, std::chrono::steady_clock::time_point askedAt) {
  // Both uses of scanArchive lie inside this try, the second when the cache asks for the scan, so
  // a failed check, scan or look ends in the same line and an empty result.
  try {
    return takeLooks(
        archiveLooks, scanArchive(false), [&] { return scanArchive(true); }, copies, settings, askedAt);
  } catch (...) {
    Log::app().error("archive unreadable");
    return std::nullopt;
  }
}

std::set<ModelProvider> keysRejected(const AppState& state, ModelProvider engine) {
  std::set<ModelProvider> rejected;
  // The transcription pause names no provider, so it is put down to the configured engine, and
  // only if that engine needs a key. The refinement pauses carry their provider with them.
  if (state.transcription.paused == Pause::key && needsKey(engine)) rejected.insert(engine);
  for (const auto& [provider, pause] : state.processing.paused)
    if (pause == Pause::key) rejected.insert(provider);
  return rejected;
}

} // namespace

Snapshot Snapshot::load(const Config& config, Timestamp now, const AppFacts& facts,
                        const std::string& timeZone) {
  // Both caches live only for this call, so nothing is reused from an earlier snapshot.
  StorageStateCache storedStates;
  ArchiveLooksCache archiveLooks;
  return loadWith(
      config, now, facts,
      [&](bool) {
        // The full scan is made on either kind of call, so the argument plays no part here.
        return ArchiveScanCache::Scanned{
            std::make_shared<const ArchiveScan>(Archive(config.paths.archive, timeZone).scan())};
      },
      std::chrono::steady_clock::now(), storedStates, archiveLooks);
}

Snapshot Snapshot::load(const Config& config, Timestamp now, const AppFacts& facts,
                        const std::string& timeZone, ArchiveScanCache& scans, StorageStateCache& storedStates,
                        ArchiveLooksCache& archiveLooks, std::chrono::steady_clock::time_point askedAt) {
  return loadWith(
      config, now, facts,
      [&](bool needed) {
        // Opened inside the function rather than before loadWith, so that anything thrown here is
        // caught by looksOrNothing.
        const Archive archive(config.paths.archive, timeZone);
        constexpr auto shows = ArchiveScanCache::Reader::shows;
        // The first call comes with needed false and goes to check; scanned follows only when the
        // looks must be taken again and need the scan itself.
        return needed ? scans.scanned(archive, askedAt, nullptr, shows) : scans.check(archive, askedAt, shows);
      },
      askedAt, storedStates, archiveLooks);
}

Snapshot Snapshot::load(const Config& config, Timestamp now, const AppFacts& facts,
                        const ArchiveScanCache::Scanned& scanned,
                        std::chrono::steady_clock::time_point askedAt, StorageStateCache& storedStates,
                        ArchiveLooksCache& archiveLooks) {
  // The same result answers both kinds of call, so it must already carry its scan for the case
  // that the kept looks no longer hold.
  return loadWith(
      config, now, facts, [&](bool) { return scanned; }, askedAt, storedStates, archiveLooks);
}

Snapshot Snapshot::loadWith(const Config& config, Timestamp now, const AppFacts& facts,
                            const Scanning& scanArchive, std::chrono::steady_clock::time_point askedAt,
                            StorageStateCache& storedStates, ArchiveLooksCache& archiveLooks) {
  // Read once, so that the last run, balance, pauses and storage fields all come from the same
  // state.
  const auto state = StateStore(config.paths.state()).peek();
  const auto& transcription = config.transcription();
  const auto& processing = config.processing();

  Snapshot snapshot;
  snapshot.takenAt = now;
  if (state.lastRun) snapshot.lastRun = LastRunInfo::of(*state.lastRun);
  // Needs lastRun filled in above; without it a refused refresh would go unnoticed and the session
  // could still show as logged in.
  snapshot.session = readSession(config, now, snapshot.lastRun);
  snapshot.modelKeys = readModelKeys(config);
  // The same copies serve the settings, the looks and the storage status below, so the tally fits
  // the status it goes into.
  const auto copies = storageCopies(config, storedStates);
  const auto looks =
      looksOrNothing(scanArchive, archiveLooks, copies, looksSettings(config, state, copies), askedAt);
  // An unreadable archive gets a value of its own instead of the default counts, which could pass
  // for an empty archive.
  snapshot.archive = looks ? looks->counts : ArchiveCounts::unreadableArchive();
  std::optional<StorageStatus::Tally> tally;
  if (looks) tally = looks->storage;
  snapshot.transcriptionEnabled = transcription.enabled;
  if (transcription.engine == ModelProvider::elevenlabs)
    snapshot.balance = BalanceInfo::latest(facts.liveBalance, state.transcription.balance);
  snapshot.processingEnabled = processing.enabled;
  snapshot.cleanupModel = processing.cleanupModel;
  snapshot.summaryModel = processing.summaryModel;
  snapshot.processingPaused = state.processing.paused;
  snapshot.protectedLocation = config.archiveProtectedLocation();
  snapshot.speechModel = readSpeechModel(config);
  snapshot.pause = state.transcription.paused;
  snapshot.pausedAt = state.transcription.pausedAt;
  snapshot.rejectedKeys = keysRejected(state, transcription.engine);
  // The tally is empty when the archive could not be read; the status is still built, from the
  // stored state and the copies.
  if (copies) snapshot.storage = StorageStatus::of(config, state.storage, *copies, tally);
  snapshot.notificationsAllowed = facts.notificationsAllowed;
  snapshot.loginItem = facts.loginItem;
  snapshot.capturePermissions = facts.capturePermissions;
  return snapshot;
}

ArchiveLooksCache::Looks Snapshot::archiveLooks(const Config& config, const AppState& state,
                                                const ArchiveScanCache::Scanned& scanned,
                                                StorageStateCache& storedStates,
                                                ArchiveLooksCache& archiveLooks,
                                                std::chrono::steady_clock::time_point askedAt) {
  const auto copies = storageCopies(config, storedStates);
  // Nothing is caught here, unlike in looksOrNothing: a failure reaches the caller. The callback
  // returns the scan as given, so it must hold one in case the looks are taken again.
  return takeLooks(
      archiveLooks, scanned, [&] { return scanned; }, copies, looksSettings(config, state, copies), askedAt);
}

bool Snapshot::isNew() const {
  // An unreadable token file gives a kind other than notConnected, and an unreadable archive is
  // tested for, so a failed read does not pass for a fresh installation.
  return session.kind() == SessionState::Kind::notConnected && !storage && archive.recordings == 0 &&
         archive.foldersWithoutManifest == 0 && !archive.unreadable;
}

KeyPresence Snapshot::modelKey(ModelProvider provider) const {
  const auto found = modelKeys.find(provider);
  return found == modelKeys.end() ? KeyPresence::missing : found->second;
}

bool Snapshot::modelReady(ModelProvider provider) const {
  // The local provider is tested first because it has no entry, and modelKey would report it as
  // missing.
  return provider == ModelProvider::local || isStored(modelKey(provider));
}

// Goes by the keys alone: rejectedKeys and modelServersNotRunning are not consulted, so a provider
// listed there can still be in the result.
std::set<ModelProvider> Snapshot::readyProviders() const {
  std::set<ModelProvider> ready;
  for (const auto provider : allModelProviders)
    if (modelReady(provider)) ready.insert(provider);
  return ready;
}

} // namespace velmora
