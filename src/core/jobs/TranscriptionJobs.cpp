/*
 * Runs the transcription jobs and turns what happens in them into a JobReport. The main path goes
 * through runPass: it builds both passes, runs the caller's step on the transcription pass, and
 * hands the resulting report to runRefine, which adds the refinement's result to it. A
 * cancellation can surface as an exception or as a flag in a pass's report, and both end in the
 * same cancelled report. The queue and rendering jobs stand apart and use neither pass.
 */
#include "core/jobs/TranscriptionJobs.h"

#include "core/foundation/CancellationError.h"
#include "core/foundation/Log.h"
#include "core/settings/StateStore.h"
#include "core/transcribe/SpeakerNames.h"
#include "core/transcribe/TranscribeError.h"

namespace velmora::TranscriptionJobs {

namespace {

// A cancelled job has the outcome failure; only its problem tells it from one that broke.
JobReport cancelledJob(JobKind kind, JobOrigin origin) {
  return JobReport::bare(kind, origin, Outcome::failure, JobProblem::cancelled());
}

// The report of a step that failed; nothing follows it.
JobReport failedStep(JobKind kind, JobOrigin origin, const std::exception_ptr& error,
                     std::stop_token cancelled) {
  // Checked first, because an error thrown after the cancel was requested may be just its
  // consequence, whatever its type. Such an error is neither logged nor reported as a failure.
  if (isCancellation(error) || cancelled.stop_requested()) return cancelledJob(kind, origin);
  try {
    // Thrown again only to sort it by type. A TranscribeError is logged with its description
    // public and is a plain failure; for the rest the text is logged as private and outcomeOf
    // picks the outcome.
    std::rethrow_exception(error);
  } catch (const TranscribeError& notStarted) {
    Log::transcribe().error("transcription not started: {}", pub(notStarted.description()));
    return JobReport::bare(kind, origin, Outcome::failure, JobProblem::failed());
  } catch (...) {
    Log::transcribe().error("transcription pass failed: {}", priv(describeError(error)));
    return JobReport::bare(kind, origin, outcomeOf(error), JobProblem::failed());
  }
}

// A background job tells the user once; a failure to remember that drops the notices.
template <typename Pass, typename Report>
std::vector<NotificationKind> notices(const Pass& pass, const Report& report) {
  // Asking the pass for its notices also marks them in the state file, so it can throw. The error
  // stops here because the finished pass's report must survive it.
  try {
    return pass.notifications(report);
  } catch (...) {
    Log::state().error("cannot write state.json: {}", priv(describeError(std::current_exception())));
    return {};
  }
}

} // namespace

JobReport runPass(JobKind kind, JobOrigin origin, const Config& config, const JobDependencies& deps,
                  const JobControl& control, std::stop_token cancelled, const RefinePassOptions& refine,
                  const Step& step) {
  // Built first, so that its lines about a missing model or key come first.
  auto refinePass = RefinePass::forConfig(config, deps.models, deps.timeZone, deps.trash);
  // Both passes get the same progress reporter, stop and cancel token, so one request reaches
  // whichever is running. The token is copied here, as later steps still read it.
  if (refinePass) {
    refinePass->progress = control.reporter();
    refinePass->stop = control.stop();
    refinePass->cancel = cancelled;
  }
  auto pass = TranscribePass::forConfig(config, deps.scribe, deps.localEngine, deps.timeZone);
  if (!pass) {
    // The retry of failed recordings still retries their refinement.
    if (kind == JobKind::retryFailed && refinePass)
      return runRefine(*refinePass, kind, origin, refine, deps.clock, std::nullopt, std::move(cancelled));
    return JobReport::bare(kind, origin, Outcome::failure, JobProblem::transcriptionUnavailable());
  }
  pass->progress = control.reporter();
  pass->stop = control.stop();
  pass->cancel = cancelled;

  TranscribePassReport passReport;
  try {
    passReport = step(*pass, deps.clock);
  } catch (...) {
    return failedStep(kind, origin, std::current_exception(), cancelled);
  }
  Log::transcribe().info("{}", pub(passReport.summaryLine()));
  // The pass can also end early without throwing and say so in its report; this check covers that
  // way out, the catch above the other.
  if (passReport.cancelled) return cancelledJob(kind, origin);

  auto report = JobReport::bare(kind, origin,
                                passReport.incomplete() ? Outcome::transcriptionIncomplete : Outcome::success,
                                std::nullopt);
  // Asked for before the refinement, so these notices are already in the report when runRefine
  // copies it or falls back on it.
  if (origin == JobOrigin::background) report.notifications = notices(*pass, passReport);
  report.speechModelLoads = passReport.speechModelLoads;
  // A stop ends the job with the recording in hand: nothing is refined.
  if (!refinePass || control.stop().isRequested()) return report;
  return runRefine(*refinePass, kind, origin, refine, deps.clock, report, std::move(cancelled));
}

JobReport runRefine(const RefinePass& pass, JobKind kind, JobOrigin origin, const RefinePassOptions& options,
                    const WallClock& clock, const std::optional<JobReport>& transcribed,
                    std::stop_token cancelled) {
  RefinePassReport refined;
  try {
    refined = pass.run(options, clock);
  } catch (...) {
    const auto error = std::current_exception();
    // The same rule as in failedStep: once a cancel was requested, an error counts as the
    // cancellation. It comes before the fallback below, so a cancelled refinement is not reported
    // as an incomplete transcription.
    if (isCancellation(error) || cancelled.stop_requested()) return cancelledJob(kind, origin);
    Log::models().error("processing pass failed: {}", priv(describeError(error)));
    if (!transcribed) return JobReport::bare(kind, origin, outcomeOf(error), JobProblem::failed());
    // What the transcription found still stands.
    auto report = JobReport::bare(kind, origin, Outcome::transcriptionIncomplete, std::nullopt);
    // The new report starts bare, so these two fields have to be carried over by hand. The outcome
    // is transcriptionIncomplete whatever the transcription ended with, success included.
    report.notifications = transcribed->notifications;
    report.speechModelLoads = transcribed->speechModelLoads;
    return report;
  }
  Log::models().info("{}", pub(refined.summaryLine()));
  if (refined.cancelled) return cancelledJob(kind, origin);

  // Works on a copy of the transcription's report, so its notices, model loads and outcome stay
  // unless changed below.
  auto report = transcribed ? *transcribed : JobReport::bare(kind, origin, Outcome::success, std::nullopt);
  if (origin == JobOrigin::background) {
    const auto paused = notices(pass, refined);
    // Appended, so the transcription's notices come first and none is replaced.
    report.notifications.insert(report.notifications.end(), paused.begin(), paused.end());
  }
  // The outcome can only get worse here: success with an incomplete refinement becomes
  // transcriptionIncomplete, while a transcriptionIncomplete from before stays, even if the
  // refinement completed.
  if (report.outcome == Outcome::success && refined.incomplete())
    report.outcome = Outcome::transcriptionIncomplete;
  report.modelServers = refined.modelServers;
  return report;
}

RefinePassOptions refineOptions(std::optional<std::set<std::string>> ids) {
  return RefinePassOptions{.ids = std::move(ids), .timeBudget = RefinePass::timeBudget};
}

RefinePassOptions refineOptionsRetryingFailed() {
  return RefinePassOptions{.retryFailed = true, .timeBudget = RefinePass::timeBudget};
}

std::int64_t removeFromQueue(const std::vector<std::string>& ids, const Config& config) {
  // Duplicate ids collapse and unknown ones match nothing: with a, a and x given and a and b
  // queued, one entry goes and b stays.
  const std::set<std::string> chosen(ids.begin(), ids.end());
  std::int64_t removed = 0;
  StateStore(config.paths.state()).update([&](AppState& state) {
    removed = static_cast<std::int64_t>(std::erase_if(
        state.transcription.retranscribe, [&](const std::string& id) { return chosen.contains(id); }));
  });
  return removed;
}

JobReport runUnqueue(const std::vector<std::string>& ids, JobOrigin origin, const Config& config) {
  try {
    // Removing nothing is a success too; only an exception, such as a failed write, makes the job
    // fail.
    const auto removed = removeFromQueue(ids, config);
    Log::transcribe().info("{} recording(s) taken out of the queue", pub(removed));
    return JobReport::bare(JobKind::unqueue, origin, Outcome::success, std::nullopt);
  } catch (...) {
    Log::transcribe().error("cannot write state.json: {}", priv(describeError(std::current_exception())));
    return JobReport::bare(JobKind::unqueue, origin, Outcome::failure, JobProblem::failed());
  }
}

JobReport runRenderTranscripts(JobOrigin origin, const Config& config, const JobDependencies& deps,
                               std::stop_token cancelled) {
  const auto report = [origin](Outcome outcome, std::optional<JobProblem> problem) {
    return JobReport::bare(JobKind::renderTranscripts, origin, outcome, std::move(problem));
  };
  std::optional<SpeakerNames::Counts> counts;
  try {
    counts = SpeakerNames::apply(config, deps.timeZone, std::move(cancelled));
  } catch (...) {
    Log::transcribe().error("cannot render the transcripts again: {}",
                            priv(describeError(std::current_exception())));
    return report(Outcome::failure, JobProblem::failed());
  }
  // Tested before the failures, so a cancelled run that also had failed transcripts reports the
  // cancellation. No counts at all means success.
  if (counts && counts->cancelled) return report(Outcome::failure, JobProblem::cancelled());
  if (counts && counts->failed > 0) return report(Outcome::failure, JobProblem::failed());
  return report(Outcome::success, std::nullopt);
}

} // namespace velmora::TranscriptionJobs
