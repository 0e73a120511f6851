/*
 * Carries out what a user asks for on archived recordings: saving a correction, moving recordings
 * to the Trash, and writing a new summary. An edit is one call to the editor. A deletion is
 * written down in state.json and for the storage before any folder moves, and is published
 * afterwards for those that did move. A summary passes a row of checks, then makes its request,
 * and a refused key, a spent quota or a local server that is down each end in a reason the user
 * can act on. state.json ties the jobs to later work, as it holds both the deletions and the
 * provider pauses.
 */
#include "core/jobs/RecordingEditJobs.h"

#include "core/archive/Archive.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Log.h"
#include "core/http/CurlTransport.h"
#include "core/models/ModelClients.h"
#include "core/models/ModelKeyStore.h"
#include "core/refine/RecordingEditor.h"
#include "core/refine/RefineError.h"
#include "core/refine/RefineExecutor.h"
#include "core/refine/RefinePass.h"
#include "core/refine/RefinePlanner.h"
#include "core/settings/StateStore.h"

#include <set>

namespace velmora::RecordingEditJobs {

namespace {

// Call this only from within a catch block, since it describes the exception being handled at that
// moment; the same goes for logScanFailure.
void logStateWriteFailure() {
  Log::state().error("cannot write state.json: {}", priv(describeError(std::current_exception())));
}

void logScanFailure() {
  Log::archive().error("cannot scan the archive: {}", pub(describeError(std::current_exception())));
}

// Records the deletions for the storage's next push before anything is
// moved: a kill after the move must still let the next sync delete them
// there, or the other computers would keep them for good. So too while the
// copy is off, for the sync after it is on again. One still here at the
// next sync has its deletion taken back. False when they could not be
// recorded.
bool recordInStorage(const std::vector<std::string>& ids, Timestamp at, const Config& config,
                     const JobDependencies& deps) {
  // True also when there is nothing to record or nowhere to record it, so the caller goes on. A
  // named place is enough here, while deleteInStorage asks for a configured one.
  if (ids.empty() || !config.storage().namesAPlace() || !deps.storageDeletions) return true;
  try {
    deps.storageDeletions(config, ids, at);
    return true;
  } catch (...) {
    Log::storage().error("deletions not recorded: {}", priv(describeError(std::current_exception())));
    return false;
  }
}

// Publishes the deletions in the storage at once when it can be used;
// otherwise the next sync's push does.
void deleteInStorage(const std::vector<std::string>& ids, Timestamp at, const Config& config,
                     const JobDependencies& deps) {
  if (ids.empty() || !config.storage().isConfigured()) return;
  // The production transport steps in when the dependencies bring none. Without a pass nothing is
  // published here, and the record made earlier is left to do the work.
  if (const auto pass = BucketPass::forConfig(config, deps.bucket ? deps.bucket : CurlTransport::storage(),
                                              deps.trash, deps.timeZone, deps.clock))
    pass->deleteRecordings(ids, at);
}

// The summary job from the check of its provider to its report.
class SummaryJob {
public:
  SummaryJob(const std::string& id, const Config& config, const JobDependencies& deps,
             const JobControl& control, std::stop_token cancelled)
      : id_(id), config_(config), deps_(deps), control_(control), cancelled_(std::move(cancelled)),
        settings_(RefinePass::Settings::of(config)), state_(config.paths.state(), deps.clock) {}

  JobReport run() {
    const auto key = readyKey();
    // Holds one provider at most, the one chosen for summaries. The dereference is sound because
    // readyKey gives a key only when a summary model is set.
    const std::set<ModelProvider> ready =
        key ? std::set{settings_.summary->provider} : std::set<ModelProvider>{};
    // Key, settings and standing pauses are judged before a client is built, so a paused provider
    // is not contacted. The dereferences of the model and the key below rely on this check having
    // returned a reason when either is absent.
    if (const auto reason =
            RefinePlanner::summaryUnavailable(config_.processing(), ready, state_.load().processing.paused)) {
      Log::models().info("{}: summary not asked for ({})", pub(id_), pub(reason->description()));
      return unavailable(*reason);
    }
    const auto& model = *settings_.summary;
    // This unwraps the outer optional only; the inner one may still be empty, which is how the
    // local server goes without a key.
    const auto client = ModelClients::live(model.provider, config_, *key, deps_.models);
    if (!client) return failed();
    const auto recording = find();
    if (!recording) return failed();

    control_.reporter()(PassProgress(JobPhase::summarising, id_, 0, 1));
    auto report = summarize(*recording, model, *client);
    // Sent after a failed summary too, because summarize hands back failures as reports. The early
    // returns above come before the first progress message and so send neither.
    control_.reporter()(PassProgress(JobPhase::summarising, std::nullopt, 1, 1));
    return report;
  }

private:
  // The summary provider's key when it is ready; an engaged none for the
  // local server, which needs no key.
  std::optional<std::optional<APIKey>> readyKey() const {
    if (!settings_.summary) return std::nullopt;
    const auto provider = settings_.summary->provider;
    try {
      // A stored key is used even for a provider that does not need one.
      if (auto stored = ModelKeyStore(config_).load(provider)) return std::optional(stored->key);
    } catch (const std::exception&) {
      Log::models().error("{} key unreadable: {}", pub(rawValue(provider)),
                          pub(describeError(std::current_exception())));
      // An unreadable key means not ready, whatever the provider; it does not fall through to the
      // case without a key.
      return std::nullopt;
    }
    if (needsKey(provider)) return std::nullopt;
    return std::optional<APIKey>();
  }

  std::optional<LocalRecording> find() const {
    try {
      // The archive is scanned anew for each request, so the summary works from the recording as
      // it is on disk now.
      const auto scan = Archive(config_.paths.archive, deps_.timeZone).scan();
      if (const auto found = scan.recordings.find(id_); found != scan.recordings.end()) return found->second;
    } catch (...) {
      logScanFailure();
      return std::nullopt;
    }
    Log::models().error("{}: no such recording; no summary", pub(id_));
    return std::nullopt;
  }

  JobReport summarize(const LocalRecording& recording, const ModelChoice& model, const ModelClient& client) {
    auto limits = RefinePass::outputLimits(client, cancelled_);
    // Stays empty when the list does not name the model, and also when listing failed for a reason
    // other than the two handled below. Neither stops the job: the summary is still tried without
    // a known limit.
    std::optional<std::int64_t> limit;
    if (const auto* listed = std::get_if<RefinePass::OutputLimits>(&limits)) {
      if (const auto found = listed->find(model.model); found != listed->end()) limit = found->second;
    } else if (const auto& error = std::get<ModelError>(limits);
               error.kind() == ModelError::Kind::api && error.errorClass() == ErrorClass::key) {
      return paused(model.provider, Pause::key);
    } else if (isServerDown(model.provider, error)) {
      return notRunning();
    }

    Log::models().info("{}: summary on request with {} {}", pub(id_), pub(rawValue(model.provider)),
                       pub(model.model));
    const RefineExecutor executor(Archive(config_.paths.archive, deps_.timeZone), settings_.speakerNames,
                                  settings_.renameFolders, deps_.trash,
                                  WrittenSummaries(config_.paths.writtenSummaries()));
    try {
      executor.summarize(recording, model, client, RefineSteps::maxOutputTokens(limit), deps_.clock,
                         cancelled_);
    } catch (...) {
      return failure(model, std::current_exception());
    }
    auto report = JobReport::ofUserJob(JobKind::regenerateSummary, std::nullopt);
    // A finished summary shows that the local server answered, so the report marks it as running;
    // notRunning sets the same entry to false. For other providers the entry is left out.
    if (model.provider == ModelProvider::local) report.modelServers[ModelProvider::local] = true;
    return report;
  }

  JobReport failure(const ModelChoice& model, const std::exception_ptr& thrown) {
    // Tested before anything else, so a cancelled request neither logs an error nor pauses the
    // provider.
    if (isCancellation(thrown) || cancelled_.stop_requested())
      return JobReport::ofUserJob(JobKind::regenerateSummary, JobProblem::cancelled());
    // Stands in for an exception that is not a RefineError, so that the log line below has one
    // type to read from.
    auto error = RefineError::io("unexpected error");
    try {
      std::rethrow_exception(thrown);
    } catch (const RefineError& refineError) {
      error = refineError;
    } catch (...) {
    }
    const auto status = error.status();
    Log::models().error("{}: summary on request failed ({}, class {}, status {}, code {}, request id {})",
                        pub(id_), pub(rawValue(model.provider)), pub(rawValue(error.errorClass())),
                        pub(status ? std::to_string(*status) : "-"), pub(error.code()),
                        pub(error.requestID().value_or("-")));
    const auto& modelError = error.modelError();
    if (modelError && isServerDown(model.provider, *modelError)) return notRunning();
    if (modelError && modelError->kind() == ModelError::Kind::api) {
      // Only quota and key errors pause the provider, as later requests would meet them again.
      // Other API errors end in a plain failure and set no pause.
      if (modelError->errorClass() == ErrorClass::quota) return paused(model.provider, Pause::quota);
      if (modelError->errorClass() == ErrorClass::key) return paused(model.provider, Pause::key);
    }
    return failed();
  }

  static bool isServerDown(ModelProvider provider, const ModelError& error) {
    // A hosted provider that cannot be reached is not covered here and ends as an ordinary
    // failure.
    return provider == ModelProvider::local && error.isConnectionFailure();
  }

  // Later summaries, and the refinement pass, hold back while the pause stands.
  JobReport paused(ModelProvider provider, Pause pause) {
    try {
      state_.update([&](AppState& state) { state.processing.pause(provider, pause); });
    } catch (...) {
      // The report names the pause even when it could not be written, but then nothing in
      // state.json holds later work back.
      logStateWriteFailure();
    }
    return unavailable(SummaryUnavailableReason::paused(provider, pause));
  }

  JobReport notRunning() {
    auto report = unavailable(SummaryUnavailableReason::notRunning(ModelProvider::local));
    report.modelServers[ModelProvider::local] = false;
    return report;
  }

  static JobReport unavailable(SummaryUnavailableReason reason) {
    return JobReport::ofUserJob(JobKind::regenerateSummary,
                                JobProblem::summaryUnavailable(std::move(reason)));
  }
  static JobReport failed() { return JobReport::ofUserJob(JobKind::regenerateSummary, JobProblem::failed()); }

  // These four are references to the caller's objects, so a SummaryJob must not outlive the call
  // that made it; the stop token is held by value.
  const std::string& id_;
  const Config& config_;
  const JobDependencies& deps_;
  const JobControl& control_;
  const std::stop_token cancelled_;
  const RefinePass::Settings settings_;
  const StateStore state_;
};

} // namespace

JobReport runEdit(const std::string& id, const RecordingChange& change, const Config& config,
                  const JobDependencies& deps) {
  const auto& settings = config.settings;
  const RecordingEditor editor(Archive(config.paths.archive, deps.timeZone),
                               settings.transcription.speakerNames, settings.processing.renameFolders);
  try {
    editor.apply(change, id, deps.clock.now());
  } catch (const RecordingEditError& error) {
    Log::archive().error("{}: {} not saved ({})", pub(id), pub(change.kind()), pub(error.description()));
    // Only a bad title gets its own problem, since the user can correct it; the other kinds share
    // the general one.
    return JobReport::ofUserJob(JobKind::editRecording, error.kind() == RecordingEditError::Kind::invalidTitle
                                                            ? JobProblem::invalidTitle()
                                                            : JobProblem::failed());
  }
  Log::archive().info("{}: {} saved", pub(id), pub(change.kind()));
  return JobReport::ofUserJob(JobKind::editRecording, std::nullopt);
}

JobReport runDelete(const std::vector<std::string>& ids, const Config& config, const JobDependencies& deps) {
  const Archive archive(config.paths.archive, deps.timeZone);
  ArchiveScan scan;
  try {
    scan = archive.scan();
  } catch (...) {
    logScanFailure();
    return JobReport::ofUserJob(JobKind::deleteRecordings, JobProblem::failed());
  }
  std::vector<LocalRecording> collected;
  std::vector<std::string> collectedIDs;
  std::set<std::string> seen;
  for (const auto& id : ids) {
    const auto found = scan.recordings.find(id);
    // Unknown and repeated ids are dropped: for a, a, x with only a in the archive, just one a is
    // collected.
    if (found == scan.recordings.end() || !seen.insert(id).second) continue;
    collected.push_back(found->second);
    collectedIDs.push_back(id);
  }

  // One time serves state.json, the storage record and the publishing, so all three agree on when
  // the deletion happened.
  const auto at = deps.clock.now();
  try {
    StateStore(config.paths.state(), deps.clock).update([&](AppState& state) {
      for (const auto& id : collectedIDs) state.deleted[id] = at;
    });
  } catch (...) {
    logStateWriteFailure();
    return JobReport::ofUserJob(JobKind::deleteRecordings, JobProblem::failed());
  }
  if (!recordInStorage(collectedIDs, at, config, deps))
    return JobReport::ofUserJob(JobKind::deleteRecordings, JobProblem::failed());

  std::vector<std::string> trashed;
  // A recording that cannot be moved does not stop the rest; trashed lists only those that went.
  for (const auto& recording : collected) {
    const auto& id = recording.manifest.id;
    try {
      archive.trash(recording, deps.trash);
      trashed.push_back(id);
      Log::archive().info("{}: moved to the Trash", pub(id));
    } catch (...) {
      // Its deletion stays recorded: the next sync must not bring it back.
      Log::archive().error("{}: not moved to the Trash ({})", pub(id),
                           pub(describeError(std::current_exception())));
    }
  }
  const auto failedCount = collected.size() - trashed.size();
  // Repeats are taken out before counting. For ids a, a, b, x with a and b archived and b failing
  // to move, the log says 1 moved, 1 failed and 3 - 2 = 1 not in the archive. The collected ids
  // are a subset of the distinct ones, so the difference cannot go below zero.
  const auto distinct = std::set<std::string>(ids.begin(), ids.end()).size();
  Log::archive().info("{} recording(s) moved to the Trash, {} failed, {} not in the archive",
                      pub(trashed.size()), pub(failedCount), pub(distinct - collected.size()));
  // Given only the ids that were moved, so a recording still in the archive is not removed from
  // the storage by this call.
  deleteInStorage(trashed, at, config, deps);
  // Ids that are not in the archive are no failure; a request naming only such ids succeeds.
  return JobReport::ofUserJob(JobKind::deleteRecordings,
                              failedCount == 0 ? std::nullopt : std::optional(JobProblem::failed()));
}

JobReport runRegenerateSummary(const std::string& id, const Config& config, const JobDependencies& deps,
                               const JobControl& control, std::stop_token cancelled) {
  // The temporary lives until run returns, which is as long as its references are needed.
  return SummaryJob(id, config, deps, control, std::move(cancelled)).run();
}

} // namespace velmora::RecordingEditJobs
