// The coordinator's operations that are no jobs: saving the settings, and
// the queries of the balance, the model lists and the diagnostics.
#include "core/jobs/SyncCoordinator.h"

#include "core/archive/Archive.h"
#include "core/foundation/Log.h"
#include "core/http/CurlTransport.h"
#include "core/jobs/ModelKeyJobs.h"
#include "core/jobs/ModelListError.h"
#include "core/jobs/SettingsChangeError.h"
#include "core/models/ModelError.h"
#include "core/models/ModelKeyStore.h"
#include "core/settings/SettingsError.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/SettingsValidation.h"
#include "core/settings/StateStore.h"
#include "core/speech/ScribeError.h"
#include "core/status/Diagnostics.h"

#include <tuple>
#include <utility>

namespace velmora {

namespace {

// An exception_ptr can be inspected only by rethrowing it, so `error` must not be null. True needs
// both the api kind and the key class; a cancellation, a transport failure or any other exception
// type gives false.
bool isKeyRejection(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ScribeError& scribeError) {
    return scribeError.kind() == ScribeError::Kind::api && scribeError.errorClass() == ErrorClass::key;
  } catch (...) {
    return false;
  }
}

// The settings are checked in full by `applying`; the folder first, so that
// its sentence names the place.
void refuseProtectedArchive(const Settings& settings, const Config& config) {
  const std::filesystem::path archive = expandTilde(settings.dataDir, config.paths.userHome);
  if (const auto place = protectedLocation(archive, config.paths.userHome))
    throw SettingsChangeError::protectedLocation(*place);
}

// Another engine begins without the pause the previous one had earned. The
// state file is written back even when nothing changed in it.
void resumeTranscription(const Config& config, const WallClock& clock) {
  try {
    StateStore(config.paths.state(), clock).update([](AppState& state) {
      if (state.transcription.paused) state.transcription.resume();
    });
  } catch (...) {
    // Only logged: saveSettings has already written settings.json by now, so an exception from
    // here would leave the new file beside the old configuration in memory.
    Log::state().error("cannot write state.json: {}", priv(describeError(std::current_exception())));
  }
}

// The provider's key for a model list; none without one.
std::optional<APIKey> listingKey(ModelProvider provider, const Config& config) {
  // A key from the environment wins and the key file is not even opened, so an unreadable file
  // does no harm then.
  if (provider == ModelProvider::elevenlabs && config.elevenLabsEnvKey) return config.elevenLabsEnvKey;
  try {
    return ModelKeyStore(config).loadFile(provider);
  } catch (...) {
    // Kept apart from a missing key: an empty result goes on to `models`, which throws noKey when
    // no client can be made from it.
    throw ModelListError::keyUnreadable(provider);
  }
}

// Only a connection that could not be made counts as a server not running. Any other network
// failure or an error the server answered with leaves the coordinator's note as it was.
bool isRefusedConnection(const ModelError& error) {
  return error.kind() == ModelError::Kind::network &&
         error.transportKind() == TransportError::Kind::cannotConnect;
}

} // namespace

Config SyncCoordinator::saveSettings(const Settings& settings) {
  // The whole save is one task on the executor, so no snapshot sees half of it. Everything that
  // can refuse the settings comes before the first change of the coordinator's state.
  return executor_.run([&] {
    refuseProtectedArchive(settings, config_);
    Config saved;
    try {
      saved = config_.applying(settings, dependencies_.environment);
    } catch (const SettingsError& error) {
      throw SettingsChangeError::invalid(error.description());
    }
    try {
      SettingsStore::write(settings, config_.paths.settingsFile, config_.paths.userHome);
    } catch (...) {
      Log::settings().error("cannot write settings.json");
      throw SettingsChangeError::cannotWrite();
    }
    // `saved` was computed before the file was written, so the flag is set by hand.
    saved.settingsFileFound = true;

    // Compares with the configuration still in force, so it has to come before `config_` is
    // replaced; afterwards both sides would be equal and stale notes would stay. Providers not
    // affected by the change keep theirs.
    for (const auto provider : saved.modelListsInvalidated(config_)) modelServersNotRunning_.erase(provider);
    const auto& before = config_.transcription();
    const auto& after = saved.transcription();
    // A new engine clears both the load failure and the pause. With the same engine and another
    // local model only the load failure is forgotten, and a paused transcription stays paused.
    if (before.engine != after.engine) {
      speechModelLoadFailed_ = false;
      resumeTranscription(config_, dependencies_.clock);
    } else if (before.localModel != after.localModel) {
      speechModelLoadFailed_ = false;
    }
    config_ = saved;
    Log::settings().info("settings saved");
    return saved;
  });
}

bool SyncCoordinator::archiveQuiet() const {
  // A free job slot is not enough, because imports and recordings run beside it.
  return !running_ && !importTask_ && recordingsInProgress_.empty();
}

Snapshot SyncCoordinator::snapshot(const AppFacts& facts) {
  return executor_.run([&] { return snapshotNow(facts); });
}

std::pair<Snapshot, Config> SyncCoordinator::snapshotWithConfig(const AppFacts& facts) {
  // With two separate tasks, a save could slip in between and pair the snapshot with settings it
  // was not read under.
  return executor_.run([&] { return std::pair(snapshotNow(facts), config_); });
}

Snapshot SyncCoordinator::snapshotNow(const AppFacts& facts) {
  const auto now = dependencies_.clock.now();
  // Taken out whether it can be used or not, so the recovery's scan serves one snapshot at most.
  // It counts only while the work counter and the archive path are unchanged: kept at count 0, it
  // is passed over once a job has raised the count to 1, and the archive is scanned through the
  // cache instead.
  const auto recovered = std::exchange(recoveredScan_, std::nullopt);
  auto snapshot =
      recovered && recovered->workBegun == archiveWorkBegun_ && recovered->archive == config_.paths.archive
          ? Snapshot::load(config_, now, facts, recovered->scanned, recovered->askedAt, storageStates_,
                           archiveLooks_)
          : Snapshot::load(config_, now, facts, dependencies_.timeZone, archiveScans_, storageStates_,
                           archiveLooks_);
  snapshot.speechModelLoadFailed = speechModelLoadFailed_;
  if (balanceKeyRejected_) snapshot.rejectedKeys.insert(ModelProvider::elevenlabs);
  for (const auto provider : modelServersNotRunning_)
    snapshot.modelServersNotRunning[provider] = config_.modelServerAddress(provider);
  return snapshot;
}

std::optional<LiveBalance> SyncCoordinator::liveBalance(std::stop_token stop) {
  // Copies are taken on the executor and the requests run on the caller's thread, so a slow
  // service does not hold up the coordinator.
  const auto [config, deps] = executor_.run([this] { return std::pair(config_, dependencies_); });
  auto key = config.elevenLabsEnvKey;
  if (!key) {
    try {
      key = ModelKeyStore(config).loadFile(ModelProvider::elevenlabs);
    } catch (...) {
      // An unreadable key file ends like a missing key: no balance, and the note about a refused
      // key stays as it was.
      return std::nullopt;
    }
  }
  if (!key) return std::nullopt;

  const auto client = ModelKeyJobs::scribeClient(config, *key, deps);
  // Read before the requests, so the balance is dated no later than the service's answer.
  const auto checkedAt = deps.clock.now();
  try {
    const auto subscription = client.subscription(stop);
    const auto balance = client.balance(subscription, checkedAt, stop);
    // Both requests were answered, so the key works, even when no balance comes out of them.
    noteBalanceKey(false);
    if (!balance) return std::nullopt;
    return LiveBalance::of(*balance, subscription, checkedAt);
  } catch (...) {
    const auto error = std::current_exception();
    // A failure to reach the service says nothing about the key.
    if (isKeyRejection(error)) noteBalanceKey(true);
    const auto fields = ScribeFailureFields::of(error);
    Log::app().error("cannot read the balance (status {}, code {})", pub(fields.status), pub(fields.code));
    return std::nullopt;
  }
}

void SyncCoordinator::noteBalanceKey(bool rejected) {
  executor_.run([this, rejected] { balanceKeyRejected_ = rejected; });
}

std::vector<ModelInfo> SyncCoordinator::models(ModelProvider provider, ModelCapability capability,
                                               std::stop_token stop) {
  const auto [config, deps] = executor_.run([this] { return std::pair(config_, dependencies_); });
  // Stays outside the try block: the catch-all below would turn an unreadable key into a
  // cancellation.
  const auto client = ModelKeyJobs::providerClient(provider, config, listingKey(provider, config), deps);
  if (!client) throw ModelListError::noKey(provider);
  try {
    auto models = client->listModels(capability, stop);
    if (provider == ModelProvider::local)
      executor_.run([this] { noteModelServers({{ModelProvider::local, true}}); });
    return models;
  } catch (const ModelError& error) {
    if (provider == ModelProvider::local && isRefusedConnection(error))
      executor_.run([this] { noteModelServers({{ModelProvider::local, false}}); });
    Log::models().error("cannot list the {} models (status {}, code {})", pub(rawValue(provider)),
                        pub(error.status() ? std::to_string(*error.status()) : "-"), pub(error.code()));
    throw ModelListError::provider(error);
  } catch (...) {
    throw ModelListError::cancelled();
  }
}

std::vector<DiagnosticCheck> SyncCoordinator::diagnostics(std::optional<bool> notificationsAllowed,
                                                          LoginItemState loginItem,
                                                          const CapturePermissions& permissions) {
  // `busy` holds for this moment only; a job that enters the slot later does not change it.
  const auto [config, deps, busy] =
      executor_.run([this] { return std::tuple(config_, dependencies_, running_.has_value()); });
  const auto probes = DiagnosticsProbes::live(
      config, deps.api, deps.scribe ? deps.scribe : CurlTransport::api(), deps.models, deps.localEngine,
      deps.bucket ? deps.bucket : CurlTransport::storage(), deps.clock);
  return Diagnostics::run(config, deps.clock.now(), notificationsAllowed, loginItem, permissions, probes,
                          Defaults::callbackPort, busy, duplicateFolders(config, deps.timeZone));
}

std::vector<DuplicateFolder> SyncCoordinator::duplicateFolders(const Config& config,
                                                               const std::string& timeZone) {
  try {
    return archiveScans_.scan(Archive(config.paths.archive, timeZone))->duplicates;
  } catch (...) {
    // The snapshot's warning tells an archive that cannot be read.
    return {};
  }
}

} // namespace velmora
