/*
 * Runs the phases of one sync one after another and folds what they gave into one outcome. The
 * pull comes first because its result decides which recordings the Plaud pass leaves alone and
 * whether a push may follow. An error thrown by the Plaud phase is kept as a value, so the later
 * phases still get their turn and learn of it through the download outcome. Only after the last
 * phase is the summary built and, unless the run was dry or cancelled, written to the state file
 * together with the notice flags.
 */
#include "core/sync/SyncRun.h"

#include "core/foundation/AppError.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Log.h"
#include "core/settings/StateStore.h"
#include "core/sync/BucketNotices.h"

#include <fmt/format.h>

namespace velmora::SyncRun {

namespace {

// Null when the download holds one of the other two alternatives, so callers test the pointer
// before use. It points into `download` and is valid only as long as that lives.
const SyncReport* reportOf(const DownloadResult& download) { return std::get_if<SyncReport>(&download); }

const std::exception_ptr* errorOf(const DownloadResult& download) {
  return std::get_if<std::exception_ptr>(&download);
}

// A phase that was absent or gave no report counts as success, so a run without a Plaud connection
// is judged by its other phases alone.
Outcome outcomeOfDownload(const DownloadResult& download) {
  if (const auto* report = reportOf(download)) return report->outcome();
  if (const auto* error = errorOf(download)) return outcomeOf(*error);
  return Outcome::success;
}

// An empty phase function and a phase that returns no report both end as the empty alternative.
// Every exception is caught, cancellation included; `run` tells cancellation apart later by
// inspecting the stored pointer.
DownloadResult downloadFromPlaud(const SyncPhases& phases, const std::set<std::string>& heldBack) {
  if (!phases.plaud) return {};
  try {
    if (auto report = phases.plaud(heldBack)) return std::move(*report);
    return {};
  } catch (...) {
    return std::current_exception();
  }
}

// The pull's failures and what it left for later must not be touched by the
// Plaud pass in the same run, nor what it just moved to the Trash for
// another device's deletion brought back.
std::set<std::string> heldBackBy(const std::optional<BucketPassView>& pull) {
  // Without a pull nothing is held back. The three lists are merged into one set, so an ID that
  // occurs in two of them is held once.
  if (!pull) return {};
  auto heldBack = pull->notPulled;
  heldBack.insert(pull->failedIDs.begin(), pull->failedIDs.end());
  heldBack.insert(pull->trashed.begin(), pull->trashed.end());
  return heldBack;
}

// The notices of a background run, each once: the flags in the state say
// what was already posted.
void chooseNotifications(AppState& state, SyncRunResult& result) {
  // Runs inside the state update, so a flag set here is saved in the same write as the last run.
  // The order of the blocks is the order in which the notices are posted.
  auto& notifications = result.notifications;
  if (result.outcome == Outcome::notAuthenticated && !state.authNotificationSent) {
    state.authNotificationSent = true;
    result.notifyNotAuthenticated = true;
    notifications.push_back(NotificationKind::sessionExpired());
  }
  // A phase that did not run, or that supplies no notice function, adds nothing. The function is
  // given the state being updated, not a copy loaded earlier in the run.
  for (const auto* phase : {&result.transcription, &result.refine}) {
    if (!*phase || !(*phase)->notices) continue;
    const auto chosen = (*phase)->notices(state);
    notifications.insert(notifications.end(), chosen.begin(), chosen.end());
  }
  // Storage notices are chosen only if the pull ran in this run, even when the state still holds
  // storage data from an earlier one.
  if (result.storage) {
    const auto notices = BucketNotices::events(state.storage);
    notifications.insert(notifications.end(), notices.begin(), notices.end());
    // A pull reports a repair once.
    if (result.storage->counts.contains("storage_state_repaired"))
      notifications.push_back(NotificationKind::storageStateRepaired());
  }
}

// Reads the state only now, so that what the phases wrote meanwhile stays.
// The store never writes over a state file it could not read.
void recordRun(const Config& config, bool background, const DownloadResult& download, SyncRunResult& result) {
  // A failed update is logged and swallowed: the phases have already done their work, and the run
  // still returns its outcome.
  try {
    StateStore(config.paths.state()).update([&](AppState& state) {
      state.lastRun = result.summary;
      // Deletion marks the plan no longer needs are dropped only here, so a dry or cancelled run
      // keeps them and the next plan sees them again. Without a report there is no plan to go by,
      // and the marks stay.
      if (const auto* report = reportOf(download))
        for (const auto& id : report->plan.forgetDeleted) state.deleted.erase(id);
      if (background) chooseNotifications(state, result);
    });
  } catch (...) {
    Log::sync().error("cannot write state.json: {}", priv(describeError(std::current_exception())));
  }
}

} // namespace

// Merges in a fixed order: download, transcription, refinement, storage. Counts are assigned, not
// added: if two phases both report a name with 2 and then 3, the summary holds 3. Failures are
// appended, so those of every phase survive.
std::pair<Outcome, RunSummary> summarize(const DownloadResult& download,
                                         const std::optional<PhaseSummary>& transcription,
                                         const std::optional<PhaseSummary>& refine,
                                         const std::optional<PhaseSummary>& storage, Timestamp startedAt,
                                         Timestamp finishedAt) {
  RunSummary summary;
  summary.startedAt = startedAt;
  summary.finishedAt = finishedAt;
  if (const auto* report = reportOf(download)) {
    summary.counts = report->counts;
    summary.failures = report->failures;
  }
  if (const auto* error = errorOf(download)) summary.error = describeError(*error);

  std::vector<std::string> incomplete;
  for (const auto* phase : {&transcription, &refine, &storage}) {
    if (!*phase) continue;
    if ((*phase)->incomplete) incomplete.push_back(*(*phase)->incomplete);
    for (const auto& [name, value] : (*phase)->counts) summary.counts[name] = value;
    summary.failures.insert(summary.failures.end(), (*phase)->failures.begin(), (*phase)->failures.end());
  }

  // Any incomplete phase, the storage phase included, enters the outcome through the same flag as
  // an incomplete transcription.
  const auto downloadOutcome = outcomeOfDownload(download);
  const auto outcome = addingTranscription(downloadOutcome, !incomplete.empty());
  // The download's own error takes precedence. Otherwise the reasons are joined into one text: "a"
  // from transcription and "b" from storage become "a; b".
  if (!summary.error && !incomplete.empty())
    summary.error =
        AppError::transcriptionIncomplete(fmt::format("{}", fmt::join(incomplete, "; "))).description();
  summary.exitCode = exitCode(outcome);
  return {outcome, std::move(summary)};
}

SyncRunResult run(const Config& config, const SyncOptions& options, const WallClock& clock, bool background,
                  const SyncPhases& phases, const StopRequest& stop, std::stop_token cancel) {
  const auto startedAt = clock.now();
  Log::sync().info("sync started (full: {}, dry run: {})", pub(options.full), pub(options.dryRun));

  // Stays empty in a dry run, which also rules out the push and the storage summary below, as both
  // depend on it.
  std::optional<BucketPassView> pull;
  if (!options.dryRun && phases.bucket) pull = phases.bucket->pull();

  const auto download = downloadFromPlaud(phases, heldBackBy(pull));
  const auto downloadOutcome = outcomeOfDownload(download);

  SyncRunResult result;
  // The download outcome is passed on instead of ending the run, so the phase itself decides what
  // a failed download means for it.
  if (phases.transcription && !stop.isRequested())
    result.transcription = phases.transcription(downloadOutcome);
  const bool transcriptionCancelled = result.transcription && result.transcription->cancelled;
  if (phases.refine && !cancel.stop_requested() && !stop.isRequested() && !transcriptionCancelled)
    result.refine = phases.refine(downloadOutcome);

  // A phase can report cancellation by itself, so the token alone is not enough. Each of these
  // signs must suppress both the push and the recording of the run.
  const bool phaseCancelled = (errorOf(download) && isCancellation(*errorOf(download))) ||
                              (pull && pull->cancelled) || transcriptionCancelled ||
                              (result.refine && result.refine->cancelled);
  std::optional<BucketPassView> push;
  // A push needs the view of this run's pull; that also guarantees that `phases.bucket` is set
  // here.
  if (pull && !cancel.stop_requested() && !phaseCancelled && !stop.isRequested())
    push = phases.bucket->push(*pull);
  // Built even when the push was skipped, so that what the pull did still reaches the summary.
  if (pull) result.storage = phases.bucket->summary(*pull, push);

  auto [outcome, summary] =
      summarize(download, result.transcription, result.refine, result.storage, startedAt, clock.now());
  result.outcome = outcome;
  if (const auto* report = reportOf(download)) result.report = *report;
  if (const auto* error = errorOf(download)) result.error = describeError(*error);

  // A dry run leaves with outcome, report and error filled in, but before the summary is stored in
  // the result.
  if (options.dryRun) return result;
  // The push is checked separately because it ran after `phaseCancelled` was computed. A stop
  // request is not tested: a run stopped between phases still counts as finished and is recorded.
  if (cancel.stop_requested() || phaseCancelled || (push && push->cancelled)) {
    Log::sync().info("sync cancelled; last_run not written");
    result.cancelled = true;
    return result;
  }
  // Must precede `recordRun`, which copies the last run out of the result.
  result.summary = std::move(summary);
  recordRun(config, background, download, result);
  Log::sync().info("sync finished with exit code {}", pub(exitCode(outcome)));
  return result;
}

} // namespace velmora::SyncRun
