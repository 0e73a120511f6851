// The Plaud phase of a sync run and its pass.

#include "core/sync/SyncRun.h"

#include "core/foundation/AppError.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/ContextError.h"
#include "core/foundation/Log.h"
#include "core/plaud/PlaudError.h"
#include "core/plaud/TokenStore.h"
#include "core/settings/StateStore.h"
#include "core/sync/SyncExecutionError.h"
#include "core/sync/SyncExecutor.h"
#include "core/sync/SyncPlanner.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

namespace velmora::SyncRun {

namespace {

using LocalIndex = std::map<std::string, LocalRecording>;
using RemoteIndex = std::map<std::string, RecordingSummary>;

// The failure of a download left out because the remembered deletions could not be read.
constexpr std::string_view deletionsUnknown =
    "not downloaded: the deleted recordings cannot be read from state.json";

// The session's end and an unreachable service name the run's outcome.
[[noreturn]] void throwListingFailure(const PlaudError& error) {
  // The two cases that a run tells apart become AppErrors; any other error is thrown on as a
  // PlaudError.
  if (error.isNotAuthenticated()) throw AppError::notAuthenticated();
  if (error.isUnavailable()) throw AppError::unavailable(error.description());
  throw error;
}

// Freshens the session before listing. Both calls sit in one try block, so a session that turns
// out to be over is reported alike from either.
std::vector<RecordingSummary> listCloud(PlaudClient& client, Timestamp now, std::stop_token cancel) {
  try {
    client.ensureFresh(now, cancel);
    return client.listAll(cancel);
  } catch (const PlaudError& error) {
    throwListingFailure(error);
  }
}

void logPlan(const SyncPlan& plan, std::size_t plaudRecordings) {
  const auto imported = std::count_if(plan.actions.begin(), plan.actions.end(), [](const SyncAction& action) {
    return action.skipReason() == SkipReason::imported;
  });
  if (imported > 0) Log::sync().info("{} listed recordings match an import; not downloaded", pub(imported));
  if (plan.suppressedRemovals)
    Log::sync().error(
        "remote list is empty but the archive holds {} recordings; not marking anything removed",
        pub(plaudRecordings));
  if (plan.trashHeldBack > 0)
    Log::sync().error(
        "{} of {} recordings disappeared from Plaud at once; marked as removed, none moved to the Trash",
        pub(plan.trashHeldBack), pub(plaudRecordings));
}

// The working index changes only once the manifest is written.
void writeRemovalMark(LocalRecording& recording, std::optional<Timestamp> mark) {
  // Edits a copy, so a failed write leaves the entry in the index as it was.
  auto manifest = recording.manifest;
  manifest.removedFromCloudAt = mark;
  Archive::writeManifest(manifest, recording.dir);
  recording.manifest = std::move(manifest);
}

void setRemovalMark(const SyncAction& action, LocalRecording& recording, std::optional<Timestamp> mark) {
  writeRemovalMark(recording, mark);
  Log::sync().info("{}: manifest updated ({})", pub(action.id()), pub(rawValue(action.kind())));
}

// Gives no outcome when the recording is not in the cloud list. An unknown local copy is passed on
// as absent, which is the normal case for a new download.
std::optional<RecordingOutcome> syncListed(const SyncExecutor& executor, const SyncAction& action,
                                           const RemoteIndex& remote, LocalIndex& local,
                                           std::stop_token cancel) {
  const auto listed = remote.find(action.id());
  if (listed == remote.end()) return std::nullopt;
  const auto found = local.find(action.id());
  const auto copy = found == local.end() ? std::nullopt : std::optional(found->second);
  const auto reason = action.checkReason();
  // At most one of the two flags is true: durationChanged gives true and false, full gives false
  // and true. A download and the remaining check reasons give false for both.
  auto result = executor.syncRecording(listed->second, copy, reason == CheckReason::durationChanged,
                                       reason == CheckReason::full, std::move(cancel));
  // Adds a new recording or replaces the old copy, so that a later action on the same id works
  // with the current folder and manifest. Without a recording in the result, the index stays as it
  // is.
  if (result.recording) local.insert_or_assign(action.id(), std::move(*result.recording));
  return result.outcome;
}

std::optional<RecordingOutcome> moveToTrash(const SyncExecutor& executor, const SyncAction& action,
                                            LocalIndex& local, const Trash& trash,
                                            const DeletionRecorder& recordDeletions) {
  const auto found = local.find(action.id());
  if (found == local.end()) return std::nullopt;
  // Marked first, so that a recording the Trash refuses still shows it is gone.
  writeRemovalMark(found->second, executor.now);
  // Recorded before the folder moves: if the Trash then throws, the deletion is already remembered
  // and the entry is still in the index. The recorder may be empty, in which case nothing is
  // recorded.
  if (recordDeletions) recordDeletions({action.id()}, executor.now);
  executor.archive.trash(found->second, trash);
  // Last, because the lines above still use the entry that the iterator points to.
  local.erase(found);
  Log::sync().info("{}: gone from Plaud; moved to the Trash", pub(action.id()));
  return RecordingOutcome::trashed();
}

// Runs one action of the plan, changing the working index in place.
std::optional<RecordingOutcome> execute(const SyncExecutor& executor, const SyncAction& action,
                                        const RemoteIndex& remote, LocalIndex& local,
                                        const std::optional<Trash>& trash,
                                        const DeletionRecorder& recordDeletions, std::stop_token cancel) {
  // An empty result means that there is nothing to count, not that the action failed; failures
  // leave as exceptions. A mark for a recording that is no longer in the index is passed over.
  const auto found = local.find(action.id());
  switch (action.kind()) {
  case SyncAction::Kind::download:
  case SyncAction::Kind::check:
    return syncListed(executor, action, remote, local, std::move(cancel));
  case SyncAction::Kind::markRemoved:
    if (found != local.end()) setRemovalMark(action, found->second, executor.now);
    return std::nullopt;
  case SyncAction::Kind::clearRemoved:
    if (found != local.end()) setRemovalMark(action, found->second, std::nullopt);
    return std::nullopt;
  case SyncAction::Kind::trashRemoved:
    return trash ? moveToTrash(executor, action, local, *trash, recordDeletions) : std::nullopt;
  case SyncAction::Kind::skip:
    return std::nullopt;
  }
  return std::nullopt;
}

void count(SyncReport& report, const std::string& id, const RecordingOutcome& outcome) {
  auto& counts = report.counts;
  switch (outcome.kind) {
  case RecordingOutcome::Kind::synced:
    // A recording that was checked and found unchanged adds to no counter.
    if (outcome.changed) ++counts["changed"];
    break;
  case RecordingOutcome::Kind::removedInCloud:
    ++counts["removed_in_cloud"];
    break;
  case RecordingOutcome::Kind::trashed:
    ++counts["trashed"];
    report.trashed.push_back(id);
    break;
  case RecordingOutcome::Kind::importArrived: {
    const std::string download(rawValue(SyncAction::Kind::download));
    // The plan had already counted this download, so it is moved to the skipped ones: 3 downloads
    // and 5 skips become 2 and 6. A counter that falls to zero is removed instead of being kept as
    // 0.
    if (--counts[download] <= 0) counts.erase(download);
    ++counts[std::string(rawValue(SyncAction::Kind::skip))];
    break;
  }
  }
}

// A change in progress counts as missing audio, so that it is downloaded again.
ArchiveScan withChangesInProgress(ArchiveScan scan, VerifiedFiles verified) {
  // The flag is set only in the scan held in memory, so this must happen before planning; the
  // manifest on disk is not touched.
  for (auto& [id, recording] : scan.recordings)
    if (verified.audioInChange(recording)) {
      Log::sync().info("{}: audio unlike its manifest; downloading again", pub(id));
      recording.filesMissing = true;
    }
  verified.save();
  return scan;
}

ImportArrivals arrivalsFor(const SyncPlan& plan, const RemoteIndex& remote, const ArchiveScan& scan) {
  ImportArrivals arrivals;
  for (const auto& action : plan.actions)
    if (action.kind() == SyncAction::Kind::download) arrivals.downloads.push_back(remote.at(action.id()));
  // Takes the whole scan, imports included, so that only recordings that come later look new.
  for (const auto& [id, recording] : scan.recordings) arrivals.seen.insert(id);
  return arrivals;
}

} // namespace

// Fetches the list, scans the archive, plans, and then runs the actions in order on a working
// index. A failed listing throws before the archive is scanned. The failure of one recording goes
// into the report and the loop continues; the end of the session or a stop request ends the loop
// but still returns the report; a cancellation is thrown to the caller.
SyncReport pass(const std::shared_ptr<PlaudClient>& client, const Archive& archive,
                const SyncOptions& options, Timestamp now,
                const std::optional<std::set<std::string>>& deleted, const std::set<std::string>& heldBack,
                const std::optional<Trash>& trash, const DeletionRecorder& recordDeletions,
                const ProgressReporter& progress, const StopRequest& stop, std::stop_token cancel) {
  const auto list = listCloud(*client, now, cancel);
  Log::sync().info("list fetched: {} recordings", pub(list.size()));
  const auto scan = withChangesInProgress(archive.scan(), archive.verifiedFiles());
  // The working index holds only recordings from Plaud, while the planner below gets the full
  // scan, which lets it match listed recordings with imports.
  auto local = SyncPlanner::fromPlaud(scan.recordings);
  // Unknown deletions go in as an empty set, so the plan can contain downloads of recordings the
  // user deleted. The leftOut check below keeps those from running.
  const auto plan = SyncPlanner::plan(list, scan.recordings, options.full,
                                      deleted.value_or(std::set<std::string>{}), trash.has_value(), heldBack);
  logPlan(plan, local.size());

  // The counters start as the plan's numbers and are adjusted as outcomes arrive.
  SyncReport report{.plan = plan,
                    .counts = plan.counts(),
                    .brokenFolders = static_cast<std::int64_t>(scan.broken.size()),
                    .listed = static_cast<std::int64_t>(list.size())};
  // A dry run ends with the planned counts, before any recording is downloaded, marked or trashed.
  if (options.dryRun) return report;

  RemoteIndex remote;
  // emplace keeps the first entry if an id is listed twice.
  for (const auto& recording : list) remote.emplace(recording.id, recording);
  const SyncExecutor executor{client, archive, now, arrivalsFor(plan, remote, scan)};

  // Skips are dropped, so the progress total covers only actions that do something: 10 actions
  // with 7 skips give a total of 3.
  std::vector<SyncAction> work;
  std::copy_if(plan.actions.begin(), plan.actions.end(), std::back_inserter(work),
               [](const SyncAction& action) { return action.kind() != SyncAction::Kind::skip; });
  const int total = static_cast<int>(work.size());
  const auto reportProgress = [&](std::optional<std::string> id, int done) {
    progress(PassProgress(JobPhase::downloading, std::move(id), done, total));
  };
  if (total > 0) reportProgress(std::nullopt, 0);
  // Only downloads are held back when the deletions are unknown; checks, marks and moves to the
  // Trash still run.
  const auto leftOut = [&](const SyncAction& action) {
    return !deleted && action.kind() == SyncAction::Kind::download;
  };
  if (std::any_of(work.begin(), work.end(), leftOut))
    Log::sync().error("the deleted recordings cannot be read; new recordings are not downloaded");

  std::set<std::string> failedIDs;
  for (int index = 0; index < total; ++index) {
    const auto& action = work[static_cast<std::size_t>(index)];
    // Asked between actions, so a recording in progress is finished first and everything done so
    // far stays in the report.
    if (stop.isRequested()) {
      Log::sync().info("stop requested; the remaining recordings wait for the next run");
      break;
    }
    // A plan may hold several actions for one recording. After one has failed, the others are
    // passed over, so it is listed as failed once, but each still counts as done in the progress.
    if (failedIDs.contains(action.id())) {
      reportProgress(std::nullopt, index + 1);
      continue;
    }
    if (leftOut(action)) {
      report.failures.push_back(RunFailure{action.id(), std::string(deletionsUnknown)});
      reportProgress(std::nullopt, index + 1);
      continue;
    }
    // Names the recording with the number finished before it; the report after the action has no
    // name and one more done. For the second of 3 actions that is 1 with the id, then 2 without.
    reportProgress(action.id(), index);
    std::optional<RecordingOutcome> outcome;
    std::optional<SyncExecutionError> failure;
    try {
      outcome = execute(executor, action, remote, local, trash, recordDeletions, cancel);
    } catch (const CancellationError&) {
      // The step is closed in the progress before the cancellation leaves the pass, so no
      // recording stays shown as active.
      reportProgress(std::nullopt, index + 1);
      throw;
    } catch (...) {
      // Must follow the cancellation handler, since it catches everything and would turn a
      // cancellation into an ordinary failure.
      failure = SyncExecutionError::wrap(std::current_exception());
    }
    reportProgress(std::nullopt, index + 1);

    if (!failure) {
      if (outcome) count(report, action.id(), *outcome);
      continue;
    }
    // The remaining actions are not tried. The flag carries this to the caller, and the recording
    // is not listed as a failure.
    if (failure->isNotAuthenticated()) {
      Log::sync().error("{}: session ended during sync", pub(action.id()));
      report.notAuthenticated = true;
      break;
    }
    Log::sync().error("{}: {} failed: {}", pub(action.id()), pub(rawValue(action.kind())),
                      priv(failure->description()));
    failedIDs.insert(action.id());
    report.failures.push_back(RunFailure{action.id(), failure->description()});
  }
  // Includes the downloads left out because of unknown deletions. The counter is absent, not 0,
  // when nothing failed.
  if (!report.failures.empty()) report.counts["failed"] = static_cast<std::int64_t>(report.failures.size());
  return report;
}

std::function<std::optional<SyncReport>(const std::set<std::string>& heldBack)>
plaudPhase(const Config& config, std::shared_ptr<Transport> api, std::shared_ptr<Transport> storage,
           const SyncOptions& options, const WallClock& clock, const PlaudClient::Options& clientOptions,
           const std::string& timeZone, const std::optional<Trash>& trash,
           const DeletionRecorder& recordDeletions, const ProgressReporter& progress, const StopRequest& stop,
           std::stop_token cancel) {
  // Without the setting the pass gets no Trash, which changes both the plan and what its actions
  // may do.
  const auto passTrash = config.settings.trashRemovedRecordings ? trash : std::nullopt;
  // Captures copies, so the phase can run after this function has returned. Tokens, remembered
  // deletions and the time are read at each call, not when the phase is built.
  return [=](const std::set<std::string>& heldBack) -> std::optional<SyncReport> {
    const auto tokens =
        withContext("cannot read tokens", [&] { return TokenStore(config.paths.tokens()).load(); });
    if (!tokens) {
      Log::sync().info("Plaud is not connected; nothing to download");
      return std::nullopt;
    }
    const auto client = PlaudClient::make(config, *tokens, api, storage, clientOptions);
    Archive archive(config.paths.archive, timeZone);
    archive.verifiedFilesRecord = config.paths.verifiedFiles();
    // Absent and empty differ: without a readable state it stays absent and pass() leaves out new
    // downloads, while a state with no deletions gives an empty set and downloads go ahead.
    std::optional<std::set<std::string>> deleted;
    if (const auto state = StateStore(config.paths.state()).loadIfReadable()) {
      deleted.emplace();
      for (const auto& [id, at] : state->deleted) deleted->insert(id);
    }
    return pass(client, archive, options, clock.now(), deleted, heldBack, passTrash, recordDeletions,
                progress, stop, cancel);
  };
}

} // namespace velmora::SyncRun
