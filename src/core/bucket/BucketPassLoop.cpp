#include "core/bucket/BucketPass.h"

#include "core/bucket/StorageFailure.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/JobPhase.h"
#include "core/foundation/Log.h"
#include "core/s3/S3Error.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr std::string_view unsafeText = "the recording ID cannot be a key in the storage";

const BucketExecutor::Files& objectsOf(const BucketListing& listing, const std::string& id) {
  static const BucketExecutor::Files none;
  const auto found = listing.recordings.find(id);
  return found == listing.recordings.end() ? none : found->second;
}

// The working state of one call of the loop.
struct Loop {
  std::map<std::string, LocalRecording> local;
  std::map<std::string, int> planned;
  std::map<std::string, int> done;
  std::set<std::string> failed;
  std::set<std::string> incomplete;

  std::set<std::string> notPulled() const {
    std::set<std::string> ids;
    for (const auto& [id, count] : planned) {
      const auto finished = done.find(id);
      if (failed.contains(id) || (finished == done.end() ? 0 : finished->second) < count) ids.insert(id);
    }
    return ids;
  }
};

} // namespace

void BucketPass::run(BucketPhase phase, const BucketExecutor& executor, BucketLedger& ledger,
                     const BucketListing& listing, Timestamp started, const WallClock& clock,
                     BucketPassReport& report, const std::set<std::string>& skip) const {
  auto [plan, local] = this->plan(listing, ledger);
  const auto actions = plan.actionsOf(phase);
  const auto progressPhase =
      phase == BucketPhase::pull ? JobPhase::pullingFromStorage : JobPhase::pushingToStorage;
  const auto total = static_cast<int>(actions.size());

  if (phase == BucketPhase::pull) {
    report.tombstonesHeldBack = plan.tombstonesHeldBack;
    if (plan.tombstonesHeldBack > 0)
      Log::storage().error("{} recordings were deleted in the storage at once; none moved to the Trash",
                           pub(plan.tombstonesHeldBack));
    for (const auto& id : plan.unsafeIDs) report.unsafe.push_back({id, std::string(unsafeText)});
  }
  Loop loop{std::move(local), {}, {}, {}, {}};
  for (const auto& action : actions)
    if (const auto* files = action.as<BucketAction::Files>()) loop.planned[files->step.id] += 1;
  if (total > 0) progress(PassProgress(progressPhase, std::nullopt, 0, total));

  std::exception_ptr bucketError;
  for (int index = 0; index < total; ++index) {
    const auto& action = actions[static_cast<std::size_t>(index)];
    const auto& id = action.id();
    if (cancel.stop_requested()) {
      report.cancelled = true;
      report.waiting = total - index;
      break;
    }
    if (outOfTime(started, clock)) {
      Log::storage().info("storage: time budget used or stop asked; the rest waits for the next run");
      report.waiting = total - index;
      break;
    }
    const auto ended = [&] { progress(PassProgress(progressPhase, std::nullopt, index + 1, total)); };
    if (skip.contains(id) || loop.failed.contains(id)) {
      ended();
      continue;
    }
    progress(PassProgress(progressPhase, id, index, total));
    const BucketExecutor::Progress bytes = [progress = this->progress, progressPhase, id, index,
                                            total](const PassProgress::Bytes& value) {
      progress(PassProgress(progressPhase, id, index, total, std::nullopt, value));
    };
    try {
      if (const auto* files = action.as<BucketAction::Files>()) {
        const auto held = loop.local.find(id);
        const auto recording = held == loop.local.end() ? std::nullopt : std::optional(held->second);
        const auto outcome =
            executor.run(files->step, recording, objectsOf(listing, id), loop.incomplete.contains(id), bytes);
        ledger.flush();
        const auto folder =
            outcome.folder ? outcome.folder : (recording ? std::optional(recording->dir) : std::nullopt);
        if (folder) {
          try {
            loop.local.insert_or_assign(id, LocalRecording{*folder, Archive::readManifest(*folder), false});
          } catch (...) {
            // The entry stays as it was; a later step finds out on its own.
          }
        }
        report.uploaded += outcome.uploaded;
        report.downloaded += outcome.downloaded;
        report.conflicts += outcome.conflicts;
        report.changedMeanwhile += outcome.changedMeanwhile;
        if (outcome.manifestUploaded) report.pushed.insert(id);
        if (outcome.incomplete) loop.incomplete.insert(id);
        loop.done[id] += 1;
      } else if (action.as<BucketAction::Trash>()) {
        if (const auto held = loop.local.find(id); held != loop.local.end()) {
          executor.trashRecording(held->second);
          loop.local.erase(held);
          report.trashed.push_back(id);
        }
      } else if (action.as<BucketAction::CancelTombstone>()) {
        ledger.change(true, [&](BucketState& state) { state.pendingTombstones.erase(id); });
      } else if (action.as<BucketAction::WriteTombstone>()) {
        const auto pending = ledger.state().pendingTombstones;
        const auto when = pending.find(id);
        executor.writeTombstone(id, when == pending.end() ? clock.now() : when->second,
                                objectsOf(listing, id));
        report.tombstonesWritten += 1;
      } else if (action.as<BucketAction::WithdrawTombstone>()) {
        executor.withdrawTombstone(id);
      } else if (const auto* objects = action.as<BucketAction::DeleteObjects>()) {
        BucketExecutor::Files named;
        const auto& listed = objectsOf(listing, id);
        for (const auto& name : objects->files)
          if (const auto found = listed.find(name); found != listed.end()) named.insert(*found);
        executor.deleteObjects(id, named);
      }
    } catch (...) {
      const auto error = std::current_exception();
      ended();
      if (isCancellation(error) || cancel.stop_requested()) {
        report.cancelled = true;
        break;
      }
      if (concernsTheBucket(error)) {
        bucketError = error;
        break;
      }
      loop.failed.insert(id);
      const auto text = storageFailure(error);
      report.failures.push_back({id, text});
      Log::storage().error("{}: storage {} failed: {}", pub(id), pub(rawValue(phase)), pub(text));
      continue;
    }
    ended();
  }
  if (phase == BucketPhase::pull) report.notPulled = loop.notPulled();
  if (bucketError) std::rethrow_exception(bucketError);
}

} // namespace velmora
