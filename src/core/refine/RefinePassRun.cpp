// The run of a refinement pass: the plan carried out recording by recording,
// cleanup before summary, and what a failed step leads to.

#include "core/archive/ArchiveError.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Log.h"
#include "core/refine/CountingClient.h"
#include "core/refine/RefineExecutor.h"
#include "core/refine/RefinePass.h"
#include "core/refine/RefineStopped.h"
#include "core/transcribe/TranscribePass.h"

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

using Decision = RefineDecision;

JobPhase phaseOf(RefineStep step) {
  return step == RefineStep::cleanup ? JobPhase::cleaningUp : JobPhase::summarising;
}

std::string statusText(std::optional<int> status) { return status ? std::to_string(*status) : "-"; }

void logError(const std::string& id, RefineStep step, const ModelChoice& model, const RefineError& error) {
  Log::models().error("{}: {} failed ({}, class {}, status {}, code {}, request id {})", pub(id),
                      pub(refineStepText(step)), pub(rawValue(model.provider)),
                      pub(rawValue(error.errorClass())), pub(statusText(error.status())), pub(error.code()),
                      pub(error.requestID().value_or("-")));
}

// A key or quota answer of the provider itself stops the provider, not the recording.
std::optional<Pause> pauseFor(const RefineError& error) {
  // Only an api answer of class quota or key pauses a provider. A failure that carries no model
  // error, or one of another kind, gives nullopt and is left to the attempt count in
  // recordFailure.
  const auto& model = error.modelError();
  if (!model || model->kind() != ModelError::Kind::api) return std::nullopt;
  if (model->errorClass() == ErrorClass::quota) return Pause::quota;
  if (model->errorClass() == ErrorClass::key) return Pause::key;
  return std::nullopt;
}

// One static run's working data.
class Run {
public:
  // Keeps references to all arguments but the cancel token, so they must outlive the object.
  Run(const RefinePass::Clients& clients, const Archive& archive, const RefineExecutor& executor,
      const RefinePass::Settings& settings, ProcessingState& processing, const RefinePassOptions& options,
      const WallClock& clock, const ProgressReporter& progress, const StopRequest& stop,
      std::stop_token cancel)
      : clients_(clients), archive_(archive), settings_(settings), processing_(processing), options_(options),
        clock_(clock), progress_(progress), stop_(stop), cancel_(std::move(cancel)), executor_(executor) {}

  // The order is scan, retry, candidates, manifest upkeep, plan, steps, report. A dry run leaves
  // out retry, upkeep and steps, so it writes no manifest and renames no folder, and its failed
  // and waiting recordings come from the plan alone.
  RefinePassReport go() {
    // Taken before the scan, so scanning, hashing and renaming all count against the time budget.
    // The plan compares retry times with this same moment.
    const auto start = clock_.now();
    recordings_ = archive_.scan().recordings;
    // Must come before the candidates are made: they copy each manifest's failure record, and one
    // cleared later would still be planned as failed or waiting. The same goes for the pauses the
    // plan reads.
    if (options_.retryFailed && !options_.dryRun) retry();
    const auto candidates = RefinePlanner::candidates(recordings_);
    // Kept for recordFailure, which must store the hash the planner compares with in the next
    // pass. The manifest may still lack it when recordHashes could not write it.
    for (const auto& candidate : candidates)
      if (candidate.transcriptSHA256) hashes_[candidate.id] = *candidate.transcriptSHA256;
    // Both calls update recordings_ in place, so the steps work with the stored hashes and the new
    // folder paths. The candidates hold no path and stay valid across a rename.
    if (!options_.dryRun) {
      RefinePass::recordHashes(recordings_, candidates);
      if (settings_.renameFolders)
        RefinePass::nameFolders(archive_, recordings_, candidates, options_.ids, progress_);
    }
    std::set<ModelProvider> ready;
    for (const auto& [provider, client] : clients_) ready.insert(provider);
    report_.actions = RefinePlanner::plan(candidates,
                                          {settings_.cleanup, settings_.summary, ready, processing_.paused,
                                           settings_.maxAttempts, options_.ids},
                                          start);
    // The plan gives the starting sets. A step that fails for good adds to failed_, and runSteps
    // takes recordings out of waiting_ as they are dealt with.
    for (const auto& action : report_.actions) {
      if (action.isFailed()) failed_.insert(action.id);
      if (action.isWaiting()) waiting_.insert(action.id);
    }
    if (!options_.dryRun) runSteps(start);
    return finish();
  }

private:
  // Everything a recording's two steps share in the loop.
  struct Recording {
    std::string id;
    int index = 0;
    JobPhase phase = JobPhase::cleaningUp;
    // Its summary may run in this pass.
    bool cleanupClear = false;
    // A step did not run or must be tried again later.
    bool held = false;
  };
  // goOn also follows a held or failed step, since the next recording may use another provider.
  // endPass is for a cancel or a stop, which concern the whole pass.
  enum class Next { goOn, endPass };

  // Clears the failure records of the chosen recordings, but the quota pauses of all providers,
  // whatever ids are given. Key pauses stay. The loop walks a copy of the map because resume
  // changes the pauses while it runs.
  void retry() {
    RefinePass::clearFailures(recordings_, options_.ids);
    for (const auto& [provider, pause] : std::map(processing_.paused)) {
      if (pause != Pause::quota) continue;
      Log::models().info("retry requested; clearing the {} quota pause", pub(rawValue(provider)));
      processing_.resume(provider);
    }
  }

  // Goes through the recordings in plan order. Cancel, time budget and stop are tested before each
  // one, and only a cancel marks the report. The budget is not tested inside a recording: with ten
  // minutes, one begun in the ninth still gets both its steps.
  void runSteps(Timestamp start) {
    std::vector<RefineAction> runnable;
    // Recordings without a step to run are left out here, so the progress total counts only real
    // work. Their actions remain in the report.
    for (const auto& action : report_.actions)
      if (action.cleanup.kind == Decision::Kind::run || action.summary.kind == Decision::Kind::run)
        runnable.push_back(action);
    total_ = static_cast<int>(runnable.size());
    // With nothing to run no progress is sent at all, and front() below needs at least one entry.
    if (total_ == 0) return;
    const auto firstPhase =
        runnable.front().cleanup.kind == Decision::Kind::run ? JobPhase::cleaningUp : JobPhase::summarising;
    progress_(PassProgress(firstPhase, std::nullopt, 0, total_));

    for (int index = 0; index < total_; ++index) {
      if (cancel_.stop_requested()) {
        report_.cancelled = true;
        return;
      }
      if (clock_.now() - start >= options_.timeBudget) {
        Log::models().info("time budget used; the remaining recordings wait for the next run");
        return;
      }
      if (stop_.isRequested()) {
        Log::models().info("stop requested; the remaining recordings wait for the next run");
        return;
      }
      // cleanupClear starts true when no cleanup runs: the planner lets a summary run only beside
      // a cleanup that runs or is skipped, so here it was skipped. When a cleanup does run, the
      // flag stays false until run() has stored its result.
      const auto& action = runnable[static_cast<std::size_t>(index)];
      const bool cleanupRuns = action.cleanup.kind == Decision::Kind::run;
      Recording recording{action.id, index, cleanupRuns ? JobPhase::cleaningUp : JobPhase::summarising,
                          !cleanupRuns, false};
      // The settings can be dereferenced because the plan, made from the same settings, gives a
      // run decision only for a step that has a model.
      if (cleanupRuns && step(recording, RefineStep::cleanup, *settings_.cleanup) == Next::endPass) return;
      if (action.summary.kind == Decision::Kind::run &&
          step(recording, RefineStep::summary, *settings_.summary) == Next::endPass)
        return;
      // A held recording goes on waiting unless it has failed for good. If a cleanup fails for the
      // last time, its summary is held, yet the recording counts as failed and not as waiting. The
      // returns above skip this line, so recordings the pass did not reach keep the state the plan
      // gave them.
      if (!recording.held || failed_.contains(recording.id)) waiting_.erase(recording.id);
      progress_(PassProgress(recording.phase, std::nullopt, index + 1, total_));
    }
  }

  // Tests again what the plan had settled, since earlier steps may have changed it. If the first
  // recording gets a quota answer, its provider is paused, and the second recording is held here
  // without a request or a failure record.
  Next step(Recording& recording, RefineStep step, const ModelChoice& model) {
    const auto provider = model.provider;
    const auto client = clients_.find(provider);
    if ((step == RefineStep::summary && !recording.cleanupClear) || processing_.paused.contains(provider) ||
        down_.contains(provider) || client == clients_.end() || !recordings_.contains(recording.id)) {
      recording.held = true;
      return Next::goOn;
    }
    const auto budget = outputBudget(provider, *client->second, model.model);
    if (!budget) {
      recording.held = true;
      return Next::goOn;
    }

    recording.phase = phaseOf(step);
    progress_(PassProgress(recording.phase, recording.id, recording.index, total_));
    Log::models().info("{}: {} with {} {}", pub(recording.id), pub(refineStepText(step)),
                       pub(rawValue(provider)), pub(model.model));
    // A new counter for each step, read on both paths below, so the requests of a step that throws
    // are reported too.
    const CountingClient counting(client->second);
    try {
      run(recording, step, model, counting, *budget);
    } catch (...) {
      // Whatever the step threw is handed to failed(), which decides whether the pass goes on. An
      // error while writing the failure record is not caught and leaves the whole run.
      report_.requests += counting.count();
      return failed(recording, step, model, std::current_exception());
    }
    report_.requests += counting.count();
    return Next::goOn;
  }

  // Calls the executor and stores what it returns: a manifest after a cleanup, a whole recording
  // after a summary. A summary that follows a cleanup therefore starts from the new manifest. If
  // the executor throws, the stored recording, the counts and cleanupClear stay as they were.
  void run(Recording& recording, RefineStep step, const ModelChoice& model, const ModelClient& client,
           std::int64_t budget) {
    auto& stored = recordings_.at(recording.id);
    if (step == RefineStep::cleanup) {
      const auto onChunk = [&](std::int64_t done, std::int64_t total) {
        progress_(PassProgress(JobPhase::cleaningUp, recording.id, recording.index, total_,
                               PassProgress::Part{static_cast<int>(done), static_cast<int>(total)}));
      };
      stored.manifest = executor_.cleanup(stored, model, client, budget, clock_, stop_, onChunk, cancel_);
      ++report_.cleaned;
      recording.cleanupClear = true;
    } else {
      stored = executor_.summarize(stored, model, client, budget, clock_, cancel_);
      ++report_.summarised;
    }
  }

  // The output budget for the model; none when the step cannot run now.
  std::optional<std::int64_t> outputBudget(ModelProvider provider, const ModelClient& client,
                                           const std::string& model) {
    // A provider is asked for its limits at most once in a pass unless the answer pauses it. This
    // request goes to the plain client and is not part of the reported count.
    if (!limits_.contains(provider)) {
      auto listed = RefinePass::outputLimits(client, cancel_);
      if (auto* limits = std::get_if<RefinePass::OutputLimits>(&listed)) {
        limits_[provider] = std::move(*limits);
      } else {
        const auto& error = std::get<ModelError>(listed);
        if (error.kind() == ModelError::Kind::api && error.errorClass() == ErrorClass::key) {
          processing_.pause(provider, Pause::key);
          return std::nullopt;
        }
        if (serverDown(provider, error)) return std::nullopt;
        // Any other failure leaves an empty list, which also marks the provider as asked. Its
        // models then get the general maximum, as does a model missing from a real list.
        limits_[provider] = {};
      }
    }
    const auto& limits = limits_.at(provider);
    const auto limit = limits.find(model);
    return RefineSteps::maxOutputTokens(limit == limits.end() ? std::nullopt : std::optional(limit->second));
  }

  // The local server does not answer: its steps wait for the next pass.
  bool serverDown(ModelProvider provider, const ModelError& error) {
    if (provider != ModelProvider::local || !error.isConnectionFailure()) return false;
    // insert tells whether the provider is new to the set, so the message is logged once per pass
    // while every caller still gets true.
    if (down_.insert(provider).second)
      Log::models().error("{}: the model server is not running; its steps wait", pub(rawValue(provider)));
    return true;
  }

  // The order of the tests decides what a failure costs. Cancel, stop, a local server that is down
  // and a provider pause all return before recordFailure, so they use up no attempt and write no
  // failure record. Only what remains is held against the recording.
  Next failed(Recording& recording, RefineStep step, const ModelChoice& model,
              const std::exception_ptr& thrown) {
    // The token is tested as well as the exception, because a cancelled request may surface as
    // some other error, which must not count as a failed attempt.
    if (isCancellation(thrown) || cancel_.stop_requested()) {
      Log::models().info("{}: cancelled; done next run", pub(recording.id));
      report_.cancelled = true;
      return Next::endPass;
    }
    // Rethrown only to sort it by type. Anything that is neither a stop nor a RefineError becomes
    // an io error, so the code below always has an error to work with.
    std::optional<RefineError> error;
    try {
      std::rethrow_exception(thrown);
    } catch (const RefineStopped&) {
      Log::models().info("{}: stopped between cleanup chunks; done next run", pub(recording.id));
      return Next::endPass;
    } catch (const RefineError& refineError) {
      error = refineError;
    } catch (...) {
      error = RefineError::io("unexpected error");
    }
    if (error->modelError() && serverDown(model.provider, *error->modelError())) {
      recording.held = true;
      return Next::goOn;
    }
    logError(recording.id, step, model, *error);
    if (const auto pause = pauseFor(*error)) {
      processing_.pause(model.provider, *pause);
      recording.held = true;
      return Next::goOn;
    }
    const auto found = recordings_.find(recording.id);
    if (found == recordings_.end()) return Next::goOn;
    const auto hash = hashes_.find(recording.id);
    const bool final =
        RefinePass::recordFailure(found->second, step, *error, hash == hashes_.end() ? "" : hash->second,
                                  settings_.maxAttempts, clock_.now());
    report_.failures.push_back({recording.id, error->description()});
    if (final)
      failed_.insert(recording.id);
    else
      recording.held = true;
    if (step == RefineStep::cleanup) recording.cleanupClear = false;
    return Next::goOn;
  }

  // Walks the actions and not failed_, so the failed ids come in plan order. Pauses are listed
  // only for providers the settings use. The report is moved out, so this may run only once.
  RefinePassReport finish() {
    for (const auto& action : report_.actions)
      if (failed_.contains(action.id)) report_.failedIDs.push_back(action.id);
    report_.waiting = static_cast<std::int64_t>(waiting_.size());
    const auto chosen = settings_.providers();
    for (const auto& [provider, pause] : processing_.paused)
      if (chosen.contains(provider)) report_.paused.emplace(provider, pause);
    // The local server counts as running unless this pass found it down, even when no step asked
    // it, as in a dry run.
    if (chosen.contains(ModelProvider::local))
      report_.modelServers[ModelProvider::local] = !down_.contains(ModelProvider::local);
    return std::move(report_);
  }

  const RefinePass::Clients& clients_;
  const Archive& archive_;
  const RefinePass::Settings& settings_;
  ProcessingState& processing_;
  const RefinePassOptions& options_;
  const WallClock& clock_;
  const ProgressReporter& progress_;
  const StopRequest& stop_;
  const std::stop_token cancel_;
  const RefineExecutor& executor_;

  RefinePass::Recordings recordings_;
  // Transcript hash by recording id, as the candidates had it at planning time.
  std::map<std::string, std::string> hashes_;
  RefinePassReport report_;
  std::set<std::string> failed_;
  std::set<std::string> waiting_;
  // Lasts for this pass only, unlike the pauses, which go back to the caller in processing_.
  std::set<ModelProvider> down_;
  // An entry, even an empty one, means the provider has been asked.
  std::map<ModelProvider, RefinePass::OutputLimits> limits_;
  int total_ = 0;
};

} // namespace

// Each call works with a fresh Run, so limits and servers found down are not carried over. Pauses
// set on the way are written into the caller's processing state.
RefinePassReport RefinePass::run(const Clients& clients, const Archive& archive,
                                 const RefineExecutor& executor, const Settings& settings,
                                 ProcessingState& processing, const RefinePassOptions& options,
                                 const WallClock& clock, const ProgressReporter& progress,
                                 const StopRequest& stop, std::stop_token cancel) {
  return Run(clients, archive, executor, settings, processing, options, clock, progress, stop,
             std::move(cancel))
      .go();
}

// Returns true when the step is given up. A manifest holds one failure record, so a failure of the
// other step replaces it. With a limit of 3, a cleanup that failed twice on this transcript
// reaches 3 and is final, while a summary failing instead starts at 1.
bool RefinePass::recordFailure(LocalRecording& recording, RefineStep step, const RefineError& error,
                               const std::string& transcriptSHA256, std::uint32_t maxAttempts,
                               Timestamp now) {
  const auto& previous = recording.manifest.processingError;
  const std::uint32_t before =
      previous && previous->step == step && previous->transcriptSHA256 == transcriptSHA256
          ? previous->attempts
          : 0;
  // A lost connection to a hosted provider says nothing about the recording.
  const auto attempts =
      error.isTransportFailure() || before == std::numeric_limits<std::uint32_t>::max() ? before : before + 1;
  // A rejected request is final at its first failure, whatever the count. All other classes are
  // tried again until the limit.
  const auto failureClass =
      error.errorClass() == ErrorClass::rejected ? FailureClass::rejected : FailureClass::transient;
  const bool final = failureClass == FailureClass::rejected || attempts >= maxAttempts;

  // A status that does not fit the field's 16 bits is left out, not cut down to a wrong number.
  std::optional<std::uint16_t> status;
  if (const auto code = error.status();
      code && *code >= 0 && *code <= std::numeric_limits<std::uint16_t>::max())
    status = static_cast<std::uint16_t>(*code);
  std::optional<Timestamp> next;
  // Refinement waits as transcription does.
  if (!final) next = now + TranscribePass::retryWait(attempts);

  // Works on a copy and takes it over only after the write, so a failed write leaves the recording
  // in memory equal to what it was.
  auto manifest = recording.manifest;
  manifest.processingError =
      ProcessingErrorEntry{step, failureClass, error.code(), status, attempts, now, next, transcriptSHA256};
  try {
    Archive::writeManifest(manifest, recording.dir);
  } catch (...) {
    throw ArchiveError::wrap(std::current_exception(), "write");
  }
  recording.manifest = std::move(manifest);
  return final;
}

} // namespace velmora
