#include "core/bucket/BucketPass.h"

#include "core/bucket/StorageFailure.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/JobPhase.h"
#include "core/foundation/Log.h"
#include "core/s3/S3Error.h"
#include "core/settings/StateStore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora {

namespace {

// Steps of files under way at once: as many files as the usual S3 tools
// move side by side, each of its own recording.
constexpr std::size_t transfersAtOnce = 4;

constexpr std::string_view unsafeText = "the recording ID cannot be a key in the storage";
constexpr std::string_view editedAudioText =
    "the audio file was replaced and cannot be taken into the recording's manifest";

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

// The steps of files under way, each on a thread of its own, at most one per
// recording. Their ends come back one at a time to the loop's thread, which
// alone touches the loop's state, the report and the local recordings.
class StepsInFlight {
public:
  struct Ended {
    std::size_t index;
    std::optional<BucketStepOutcome> outcome;
    std::exception_ptr error;
  };

  explicit StepsInFlight(std::size_t limit) : limit_(limit) {}

  bool isEmpty() const { return running_.empty(); }
  bool isFull() const { return running_.size() >= limit_; }
  bool holds(const std::string& id) const {
    return std::ranges::any_of(running_, [&](const auto& entry) { return entry.second.id == id; });
  }

  void start(std::size_t index, const std::string& id, std::function<BucketStepOutcome()> step) {
    running_.emplace(index, Running{id, std::jthread([this, index, step = std::move(step)] {
                                      Ended ended{index, std::nullopt, nullptr};
                                      try {
                                        ended.outcome = step();
                                      } catch (...) {
                                        ended.error = std::current_exception();
                                      }
                                      const std::lock_guard lock(mutex_);
                                      ended_.push_back(std::move(ended));
                                      wake_.notify_one();
                                    })});
  }

  // Waits for the next step to end; there must be one under way.
  Ended next() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return !ended_.empty(); });
    auto ended = std::move(ended_.front());
    ended_.pop_front();
    lock.unlock();
    running_.erase(ended.index);
    return ended;
  }

private:
  struct Running {
    std::string id;
    std::jthread thread;
  };

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Ended> ended_;
  // Last, so that its threads are joined before what they use goes.
  std::map<std::size_t, Running> running_;
};

} // namespace

void BucketPass::run(BucketPhase phase, const BucketExecutor& executor, BucketLedger& ledger,
                     const BucketListing& listing, Timestamp started, const WallClock& clock,
                     BucketPassReport& report, const std::set<std::string>& skip) const {
  auto [plan, local, measuredFiles, untakenAudio] = this->plan(listing, ledger, clock.now());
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
    for (const auto& id : plan.editedAudioIDs) {
      const auto why = untakenAudio.find(id);
      report.unsafe.push_back(
          {id, std::string(editedAudioText) + (why == untakenAudio.end() ? "" : ": " + why->second)});
    }
  }
  Loop loop{std::move(local), {}, {}, {}, {}};
  for (const auto& action : actions)
    if (const auto* files = action.as<BucketAction::Files>()) loop.planned[files->step.id] += 1;
  if (total > 0) progress(PassProgress(progressPhase, std::nullopt, 0, total));

  std::exception_ptr bucketError;
  // Ended actions, for progress: with steps under way side by side, the
  // count rises as each ends, whatever its place in the plan.
  std::atomic<int> endedCount = 0;
  const auto ended = [&] { progress(PassProgress(progressPhase, std::nullopt, ++endedCount, total)); };
  // A failed action: true when the loop must end (cancelled, or the whole bucket refused).
  const auto failed = [&](const std::string& id, const std::exception_ptr& error) {
    ended();
    if (isCancellation(error) || cancel.stop_requested()) {
      report.cancelled = true;
      return true;
    }
    if (concernsTheBucket(error)) {
      if (!bucketError) bucketError = error;
      return true;
    }
    loop.failed.insert(id);
    const auto text = storageFailure(error);
    report.failures.push_back({id, text});
    Log::storage().error("{}: storage {} failed: {}", pub(id), pub(rawValue(phase)), pub(text));
    return false;
  };
  const auto finished = [&](const std::string& id, const std::optional<LocalRecording>& recording,
                            const BucketStepOutcome& outcome) {
    // The step's file records are on the device already (journaled as each
    // file was brought into step); the phase's end writes the state whole.
    const auto folder =
        outcome.folder ? outcome.folder : (recording ? std::optional(recording->dir.path()) : std::nullopt);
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
    ended();
  };

  // Declared after everything its steps use, so that it waits for them first.
  std::map<std::size_t, std::optional<LocalRecording>> startedWith;
  StepsInFlight inFlight(transfersAtOnce);
  bool stopped = false;
  const auto takeNextEnd = [&] {
    const auto end = inFlight.next();
    const auto& id = actions[end.index].id();
    const auto recording = std::move(startedWith.at(end.index));
    startedWith.erase(end.index);
    if (end.error) {
      stopped = failed(id, end.error) || stopped;
      return;
    }
    finished(id, recording, *end.outcome);
  };

  for (int index = 0; index < total && !stopped; ++index) {
    const auto& action = actions[static_cast<std::size_t>(index)];
    const auto& id = action.id();
    const auto* files = action.as<BucketAction::Files>();
    // Steps of one recording run in their order, and every other action
    // once nothing else is under way.
    while (!inFlight.isEmpty() && (!files || inFlight.isFull() || inFlight.holds(id))) takeNextEnd();
    if (stopped) break;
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
    if (skip.contains(id) || loop.failed.contains(id)) {
      ended();
      continue;
    }
    progress(PassProgress(progressPhase, id, endedCount, total));
    const BucketExecutor::Progress bytes = [progress = this->progress, progressPhase, id, &endedCount,
                                            total](const PassProgress::Bytes& value) {
      progress(PassProgress(progressPhase, id, endedCount, total, std::nullopt, value));
    };
    if (files) {
      const auto held = loop.local.find(id);
      const auto recording = held == loop.local.end() ? std::nullopt : std::optional(held->second);
      const auto position = static_cast<std::size_t>(index);
      startedWith.emplace(position, recording);
      const auto measured = measuredFiles.find(id);
      inFlight.start(position, id,
                     [&executor, step = files->step, recording, remote = &objectsOf(listing, id),
                      earlierIncomplete = loop.incomplete.contains(id), bytes,
                      measured = measured == measuredFiles.end() ? BucketExecutor::Measured{}
                                                                 : measured->second.measured] {
                       return executor.run(step, recording, *remote, earlierIncomplete, bytes, measured);
                     });
      continue;
    }
    try {
      if (action.as<BucketAction::Trash>()) {
        if (const auto held = loop.local.find(id); held != loop.local.end()) {
          // Remembered first, as the user's own deletion is: a kill before
          // the move must not let the Plaud download bring it back.
          StateStore(config.paths.state()).update([&](AppState& state) { state.deleted[id] = clock.now(); });
          executor.trashRecording(held->second, listing.tombstoneETag(id));
          loop.local.erase(held);
          report.trashed.push_back(id);
        }
      } else if (action.as<BucketAction::CancelTombstone>()) {
        ledger.changeAndSave([&](BucketState& state) { state.pendingTombstones.erase(id); });
      } else if (action.as<BucketAction::TakeBack>()) {
        // The remembered deletion goes first: a kill before the records go
        // then leaves nothing in the way of the pull.
        StateStore(config.paths.state()).update([&](AppState& state) { state.deleted.erase(id); });
        ledger.changeAndSave([&](BucketState& state) { state.markWithdrawn(id); });
        Log::storage().info("{}: its deletion was withdrawn on another device; taken back", pub(id));
      } else if (action.as<BucketAction::WriteTombstone>()) {
        const auto pending = ledger.read([&](const BucketState& state) {
          const auto when = state.pendingTombstones.find(id);
          return when == state.pendingTombstones.end() ? std::nullopt : std::optional(when->second);
        });
        executor.writeTombstone(id, pending.value_or(clock.now()), objectsOf(listing, id));
        report.tombstonesWritten += 1;
      } else if (const auto* withdrawal = action.as<BucketAction::WithdrawTombstone>()) {
        // Not listed, it is not touched: one written since is another computer's.
        if (withdrawal->listed) {
          executor.withdrawTombstone(id);
        } else {
          ledger.changeAndSave([&](BucketState& state) { state.markWithdrawn(id); });
          Log::storage().info("{}: put back here; tombstone withdrawn before", pub(id));
        }
      } else if (const auto* objects = action.as<BucketAction::DeleteObjects>()) {
        BucketExecutor::Files named;
        const auto& listed = objectsOf(listing, id);
        for (const auto& name : objects->files)
          if (const auto found = listed.find(name); found != listed.end()) named.insert(*found);
        executor.deleteObjects(id, named);
      }
    } catch (...) {
      if (failed(id, std::current_exception())) break;
      continue;
    }
    ended();
  }
  // What is under way ends on its own, cancelled with the job when it was.
  while (!inFlight.isEmpty()) takeNextEnd();
  if (phase == BucketPhase::pull) report.notPulled = loop.notPulled();
  if (bucketError) std::rethrow_exception(bucketError);
}

} // namespace velmora
