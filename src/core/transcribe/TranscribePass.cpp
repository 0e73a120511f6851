/*
 * Sets up a transcription pass from the configuration and runs it against the archive and the
 * stored state. `forConfig` picks the engine and yields nothing when transcription is disabled or
 * lacks an engine or a key. The public `run` loads the state, lets a TranscribeRun work on a copy
 * and stores the changes even when the run throws; `syncPhase` and `retranscribe` both go through
 * it. `retranscribe` first checks its ids, queues them and clears their failure records, so that
 * the run finds them ready to try.
 */
#include "core/transcribe/TranscribePass.h"

#include "core/archive/ArchiveError.h"
#include "core/foundation/ContextError.h"
#include "core/foundation/Log.h"
#include "core/http/Sleeper.h"
#include "core/models/ModelKeyStore.h"
#include "core/settings/AttemptLimit.h"
#include "core/speech/OpenAITranscriptionEngine.h"
#include "core/speech/ScribeClient.h"
#include "core/speech/ScribeEngine.h"
#include "core/transcribe/TranscribeError.h"
#include "core/transcribe/TranscribeNotices.h"
#include "core/transcribe/TranscribeRun.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

// The key of a hosted engine; none, after a log line, when there is none to use.
std::optional<APIKey> engineKey(const Config& config, ModelProvider engine) {
  // A key from the environment wins for this provider, and the key file is then not read.
  if (engine == ModelProvider::elevenlabs && config.elevenLabsEnvKey) return config.elevenLabsEnvKey;
  std::optional<APIKey> key;
  try {
    // A store that fails is logged as an error, while a key that is merely absent gets only a
    // debug line; the caller sees none in both cases.
    key = ModelKeyStore(config.paths.appSupport, config.elevenLabsEnvKey).loadFile(engine);
  } catch (const ModelKeyStoreError& error) {
    Log::transcribe().error("transcription skipped: {}", pub(error.description()));
    return std::nullopt;
  }
  if (!key) Log::transcribe().debug("transcription skipped: no key");
  return key;
}

ScribeClient scribeClient(const Config& config, const APIKey& key, std::shared_ptr<Transport> transport) {
  // Without a transport the live client is built; a given one is combined with the client's own
  // retry policy and upload timeout.
  if (!transport) return ScribeClient::live(config, key);
  return ScribeClient(config.modelAPIBase(ModelProvider::elevenlabs), key, std::move(transport),
                      ScribeClient::retryPolicy, Sleeper::task(), ScribeClient::defaultUploadTimeout);
}

std::shared_ptr<SpeechEngine> openAIStyleEngine(const Config& config, ModelProvider provider,
                                                const APIKey& key, std::shared_ptr<Transport> transport) {
  if (!transport)
    return std::make_shared<OpenAITranscriptionEngine>(
        OpenAITranscriptionEngine::live(config, provider, key));
  return std::make_shared<OpenAITranscriptionEngine>(provider, config.modelAPIBase(provider), key,
                                                     std::move(transport),
                                                     OpenAITranscriptionEngine::retryPolicy, Sleeper::task());
}

} // namespace

TranscribePass::Settings TranscribePass::Settings::of(const TranscriptionSettings& settings) {
  // The values are matched by position, so their order must follow the members of Settings.
  return {TranscribeRequest::fromSettings(settings),
          settings.transcriptModel(),
          clampedAttempts(settings.maxAttempts),
          settings.deleteRemote,
          settings.lowCreditHours,
          settings.speakerNames};
}

std::optional<TranscribePass> TranscribePass::forConfig(const Config& config,
                                                        std::shared_ptr<Transport> transport,
                                                        std::shared_ptr<SpeechEngine> localEngine,
                                                        const std::string& timeZone) {
  const auto& transcription = config.transcription();
  if (!transcription.enabled) {
    Log::transcribe().debug("transcription skipped: disabled");
    return std::nullopt;
  }
  // The engine starts out null; each path below that returns the pass sets it first.
  TranscribePass pass{nullptr, std::nullopt, Archive(config.paths.archive, timeZone),
                      Settings::of(transcription), StateStore(config.paths.state())};
  pass.archive.verifiedFilesRecord = config.paths.verifiedFiles();
  const auto engine = transcription.engine;
  if (engine == ModelProvider::local) {
    if (!localEngine) {
      Log::transcribe().debug("transcription skipped: no engine on this computer");
      return std::nullopt;
    }
    pass.engine = std::move(localEngine);
    return pass;
  }
  const auto key = engineKey(config, engine);
  if (!key) return std::nullopt;
  if (engine == ModelProvider::elevenlabs) {
    // The engine and the account for remote transcripts are built from this same client, so both
    // use one key.
    const auto client = scribeClient(config, *key, std::move(transport));
    pass.engine = std::make_shared<ScribeEngine>(client);
    pass.elevenLabs.emplace(client);
  } else {
    pass.engine = openAIStyleEngine(config, engine, *key, std::move(transport));
  }
  return pass;
}

TranscribePassReport TranscribePass::run(const TranscribePassOptions& options, const WallClock& clock) const {
  // Two snapshots: `before` stays untouched while the run changes `after`. Handing both to
  // `applyChanges` lets the pass's own changes be applied to the state as it is at writing time,
  // which may have moved on during a long run.
  const auto before = state.load().transcription;
  auto after = before;
  std::optional<TranscribePassReport> report;
  std::exception_ptr failure;
  try {
    report = run(after, options, clock);
  } catch (...) {
    failure = std::current_exception();
  }
  // A failed pass keeps what it did up to its failure: a pruned queue, a pause, a probe time.
  withContext("cannot write state.json", [&] {
    state.update([&](AppState& current) { current.transcription.applyChanges(before, after); });
  });
  // Reached only once the state is written; if that write throws, its error leaves instead of the
  // pass's own failure.
  if (failure) std::rethrow_exception(failure);
  return std::move(*report);
}

TranscribePassReport TranscribePass::run(TranscriptionState& transcription,
                                         const TranscribePassOptions& options, const WallClock& clock) const {
  return TranscribeRun(*this, transcription, options, clock).run();
}

// Catches everything, cancellation included, and returns none, so a failed pass does not end its
// caller with an exception.
std::optional<PhaseSummary> TranscribePass::syncPhase(Mode mode, const WallClock& clock) const {
  try {
    const auto report = run({.dryRun = mode == Mode::dryRun, .timeBudget = timeBudget}, clock);
    Log::transcribe().info("{}", pub(report.summaryLine()));
    auto summary = report.phaseSummary();
    // The report and the limit are captured by value because the callback outlives this call. The
    // notification flags change only when the callback is run on a state.
    summary.notices = [report, lowCreditHours = settings.lowCreditHours](AppState& state) {
      return TranscribeNotices::events(state.transcription, report, lowCreditHours);
    };
    return summary;
  } catch (...) {
    Log::transcribe().error("transcription pass failed: {}", priv(describeError(std::current_exception())));
    return std::nullopt;
  }
}

TranscribePassReport TranscribePass::retranscribe(const std::vector<std::string>& ids,
                                                  const WallClock& clock) const {
  if (ids.empty()) throw TranscribeError::noRecordingChosen();
  auto recordings = archive.scan().recordings;
  // The set sorts the ids and drops repeats: b, a, b is checked as a, b, and an error lists each
  // id once.
  const std::set<std::string> chosen(ids.begin(), ids.end());
  std::vector<std::string> unknown;
  std::vector<std::string> withoutAudio;
  for (const auto& id : chosen) {
    const auto found = recordings.find(id);
    if (found == recordings.end())
      unknown.push_back(id);
    else if (!found->second.manifest.audio || found->second.filesMissing)
      withoutAudio.push_back(id);
  }
  // All ids are checked before either error is thrown, and unknown ids take precedence. One bad id
  // refuses the whole request, with nothing queued.
  if (!unknown.empty()) throw TranscribeError::unknownIDs(std::move(unknown));
  if (!withoutAudio.empty()) throw TranscribeError::withoutAudio(std::move(withoutAudio));

  withContext("cannot write state.json", [&] {
    // Must be stored before `run`, which loads the state afresh and would otherwise not see the
    // new queue entries.
    state.update([&](AppState& current) { current.transcription.enqueueRetranscribe(ids); });
  });
  Log::transcribe().info("queued to transcribe again: {}", pub(fmt::format("{}", fmt::join(ids, ", "))));
  // A recording given up for good would otherwise stay queued and never be tried.
  clearFailures(recordings, chosen);
  return run({.ids = chosen, .timeBudget = timeBudget}, clock);
}

std::vector<NotificationKind> TranscribePass::notifications(const TranscribePassReport& report) const {
  std::vector<NotificationKind> events;
  // Choosing the events and setting their flags happen in one update, so asking again with the
  // same report yields nothing new unless the state has changed in between.
  state.update([&](AppState& current) {
    events = TranscribeNotices::events(current.transcription, report, settings.lowCreditHours);
  });
  return events;
}

std::chrono::seconds TranscribePass::retryWait(std::uint32_t attempts) {
  // The wait grows fourfold per attempt: 1 gives the base, 2 gives 4 times, 3 gives 16 times.
  // Raising 0 to 1 first keeps the unsigned subtraction from wrapping, and the cap of 10 holds the
  // factor at 2^20 from the eleventh attempt on.
  const auto exponent = std::min<std::uint32_t>(std::max<std::uint32_t>(attempts, 1) - 1, 10);
  return retryBase * (std::int64_t{1} << (2 * exponent));
}

// Returns a new list in the order of the queue and leaves storing it to the caller. An id stays
// only under the condition `retranscribe` also demands: known to the archive, with an audio entry
// and no files missing.
std::vector<std::string> TranscribePass::pruneQueue(const std::vector<std::string>& queue,
                                                    const std::map<std::string, LocalRecording>& recordings) {
  std::vector<std::string> kept;
  for (const auto& id : queue) {
    const auto found = recordings.find(id);
    if (found == recordings.end()) {
      Log::transcribe().info("{}: left the queue, not in the archive", pub(id));
    } else if (!found->second.manifest.audio || found->second.filesMissing) {
      Log::transcribe().info("{}: left the queue, no audio on disk", pub(id));
    } else {
      kept.push_back(id);
    }
  }
  return kept;
}

void TranscribePass::clearFailures(std::map<std::string, LocalRecording>& recordings,
                                   const std::optional<std::set<std::string>>& ids) {
  // No set means every recording, whereas an empty set means none.
  for (auto& [id, recording] : recordings) {
    if ((ids && !ids->contains(id)) || !recording.manifest.transcriptionError) continue;
    auto manifest = recording.manifest;
    manifest.transcriptionError.reset();
    // The disk comes first: if this write throws, the recording in memory still matches its file.
    // Records cleared earlier in the loop stay cleared.
    Archive::writeManifest(manifest, recording.dir);
    recording.manifest = std::move(manifest);
    Log::transcribe().info("{}: failure record cleared", pub(id));
  }
}

} // namespace velmora
