/*
 * Carries out one phase of a storage plan, with steps of files side by side and every other action
 * alone. run() walks the actions by index; handle() first waits for whatever must end before the
 * action, then hands it to startFiles() or to the deletions. Ends are taken up by takeNextEnd() on
 * the thread that called run(), so loop_ and the report are changed outside the steps themselves.
 * An error of the whole bucket is kept until nothing is under way and thrown last.
 */
#include "core/bucket/BucketPassStepLoop.h"

#include "core/bucket/BucketLeftOut.h"
#include "core/bucket/StorageFailure.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Log.h"
#include "core/s3/S3Error.h"

#include <algorithm>
#include <chrono>
#include <variant>

namespace velmora {

// The members are built in the order the class declares them, and each later one leans on an
// earlier: the plan needs deletions_, actions_ needs planned_, total_ needs actions_. loop_ takes
// planned_.local by move, so from here on the recordings are read from loop_.local. The listing,
// clock, report and skip set are held by reference and must outlive the loop.
BucketPass::StepLoop::StepLoop(const BucketPass& pass, BucketPhase phase, const BucketExecutor& executor,
                               BucketLedger& ledger, const BucketListing& listing, Timestamp started,
                               const WallClock& clock, BucketPassReport& report,
                               const std::set<std::string>& skip)
    : pass_(pass), phase_(phase), executor_(executor), listing_(listing), started_(started), clock_(clock),
      report_(report), skip_(skip), deletions_(executor, ledger, listing, pass.config.paths.state(), clock),
      planned_(pass.plan(listing, ledger, deletions_, clock.now())), actions_(planned_.plan.actionsOf(phase)),
      progressPhase_(phase == BucketPhase::pull ? JobPhase::pullingFromStorage : JobPhase::pushingToStorage),
      total_(static_cast<int>(actions_.size())), loop_{std::move(planned_.local), {}, {}, {}, {}} {}

void BucketPass::StepLoop::run() {
  // Reported in the pull alone: the summary joins the unsafe lists of both phases and would show
  // each entry twice.
  if (phase_ == BucketPhase::pull) reportLeftOut();
  // Counted before anything starts, so that notPulled() also knows the recordings the loop never
  // reaches.
  for (const auto& action : actions_)
    if (const auto* files = action.as<BucketAction::Files>()) loop_.planned[files->step.id] += 1;
  if (total_ > 0) pass_.progress(PassProgress(progressPhase_, std::nullopt, 0, total_));
  for (int index = 0; index < total_ && !stopped_; ++index)
    if (handle(index) == Next::leave) break;
  // What is under way ends on its own, cancelled with the job when it was.
  while (!inFlight_.isEmpty()) takeNextEnd();
  if (phase_ == BucketPhase::pull) report_.notPulled = loop_.notPulled();
  // Thrown only now, when the report holds what the other steps achieved and none of them still
  // runs.
  if (bucketError_) std::rethrow_exception(bucketError_);
}

// A recording counts as pulled only when all its planned steps finished and none failed: with 3
// planned and 2 done it is in the result. One passed over through skip_ has no done steps and is
// in it too.
std::set<std::string> BucketPass::StepLoop::Loop::notPulled() const {
  std::set<std::string> ids;
  for (const auto& [id, count] : planned) {
    const auto finished = done.find(id);
    if (failed.contains(id) || (finished == done.end() ? 0 : finished->second) < count) ids.insert(id);
  }
  return ids;
}

void BucketPass::StepLoop::reportLeftOut() {
  const auto& plan = planned_.plan;
  report_.tombstonesHeldBack = plan.tombstonesHeldBack;
  if (plan.tombstonesHeldBack > 0)
    Log::storage().error("{} recordings were deleted in the storage at once; "
                         "none moved to the Trash",
                         pub(plan.tombstonesHeldBack));
  for (const auto& id : plan.unsafeIDs) report_.unsafe.push_back({id, std::string(BucketLeftOut::unsafeID)});
  for (const auto& id : plan.editedAudioIDs) {
    // The reason follows the fixed text after a colon when the plan has one; otherwise the text
    // stands alone.
    const auto why = planned_.untakenAudio.find(id);
    report_.unsafe.push_back({id, std::string(BucketLeftOut::editedAudio) +
                                      (why == planned_.untakenAudio.end() ? "" : ": " + why->second)});
  }
}

BucketPass::StepLoop::Next BucketPass::StepLoop::handle(int index) {
  const auto& action = actions_[static_cast<std::size_t>(index)];
  const auto& id = action.id();
  const auto* files = action.as<BucketAction::Files>();
  // Steps of one recording run in their order, and every other action
  // once nothing else is under way.
  while (!inFlight_.isEmpty() && (!files || inFlight_.isFull() || inFlight_.holds(id))) takeNextEnd();
  // Looked at after the waiting above, since an end taken there may have set stopped_, and time
  // has passed.
  if (stopped_ || waitsForTheNextRun(index)) return Next::leave;
  // Once a step of a recording has failed, its later ones are not tried in this call. They still
  // count as ended, so that progress can reach the total.
  if (skip_.contains(id) || loop_.failed.contains(id)) {
    ended();
    return Next::goOn;
  }
  pass_.progress(PassProgress(progressPhase_, id, endedCount_, total_));
  // Each action goes to the concern that carries it out.
  return std::visit([&](const auto& planned) { return handOver(index, planned); }, action.value());
}

// Returns before the outcome is known; a failure shows later, through takeNextEnd().
BucketPass::StepLoop::Next BucketPass::StepLoop::handOver(int index, const BucketAction::Files& files) {
  startFiles(index, files);
  return Next::goOn;
}

// Takes every kind of action but Files, for which the overload above is the better match. handle()
// has emptied inFlight_ by then, so no step runs while loop_.local and the report are handed over.
template <typename Deletion>
BucketPass::StepLoop::Next BucketPass::StepLoop::handOver(int, const Deletion& deletion) {
  try {
    deletions_.carryOut(deletion, loop_.local, report_);
  } catch (...) {
    // failed() counts the action as ended itself, so the call below is for success only.
    return failed(deletion.id, std::current_exception()) ? Next::leave : Next::goOn;
  }
  ended();
  return Next::goOn;
}

bool BucketPass::StepLoop::waitsForTheNextRun(int index) {
  if (pass_.cancel.stop_requested()) {
    report_.cancelled = true;
    // The action at index has not begun and waits too: with 10 actions and index 7, 3 wait. Steps
    // already under way are not among them.
    report_.waiting = total_ - index;
    return true;
  }
  if (pass_.outOfTime(started_, clock_)) {
    Log::storage().info("storage: time budget used or stop asked; the rest "
                        "waits for the next run");
    report_.waiting = total_ - index;
    return true;
  }
  return false;
}

void BucketPass::StepLoop::startFiles(int index, const BucketAction::Files& files) {
  const auto& id = files.step.id;
  // Ids and totals are copied into the callback, but endedCount_ is referenced: other actions may
  // end while this step moves bytes, and each report shows the count of that moment.
  const BucketExecutor::Progress bytes = [progress = pass_.progress, progressPhase = progressPhase_, id,
                                          &endedCount = endedCount_,
                                          total = total_](const PassProgress::Bytes& value) {
    progress(PassProgress(progressPhase, id, endedCount, total, std::nullopt, value));
  };
  // Copied, because finished() may change loop_.local while the step runs. Empty for a recording
  // that is not here yet.
  const auto held = loop_.local.find(id);
  const auto recording = held == loop_.local.end() ? std::nullopt : std::optional(held->second);
  const auto position = static_cast<std::size_t>(index);
  // Keyed by the action's position, not the id, since one recording can have several steps.
  startedWith_.emplace(position, recording);
  const auto measured = planned_.files.find(id);
  // The captures are evaluated here, after handle() has waited for earlier steps of the same
  // recording, so earlierIncomplete already reflects them. The listing is passed by pointer, not
  // copied.
  inFlight_.start(
      position, id,
      [&executor = executor_, step = files.step, recording, remote = &listing_.objectsOf(id),
       earlierIncomplete = loop_.incomplete.contains(id), bytes,
       measured = measured == planned_.files.end() ? BucketExecutor::Measured{} : measured->second.measured] {
        return executor.run(step, recording, *remote, earlierIncomplete, bytes, measured);
      });
}

void BucketPass::StepLoop::ended() {
  pass_.progress(PassProgress(progressPhase_, std::nullopt, ++endedCount_, total_));
}

// Cancellation is tested first: once a stop is requested, any error counts as part of it, not as a
// failure of the recording. Of several bucket errors from steps side by side, the first is kept.
bool BucketPass::StepLoop::failed(const std::string& id, const std::exception_ptr& error) {
  ended();
  if (isCancellation(error) || pass_.cancel.stop_requested()) {
    report_.cancelled = true;
    return true;
  }
  if (concernsTheBucket(error)) {
    if (!bucketError_) bucketError_ = error;
    return true;
  }
  loop_.failed.insert(id);
  const auto text = storageFailure(error);
  report_.failures.push_back({id, text});
  Log::storage().error("{}: storage {} failed: {}", pub(id), pub(rawValue(phase_)), pub(text));
  return false;
}

void BucketPass::StepLoop::finished(const std::string& id, const std::optional<LocalRecording>& recording,
                                    const BucketStepOutcome& outcome) {
  // The step's file records are on the device already (journaled as each
  // file was brought into step); the phase's end writes the state whole.
  const auto folder =
      outcome.folder ? outcome.folder : (recording ? std::optional(recording->dir.path()) : std::nullopt);
  // The manifest is read again because the step may have replaced it, and later steps start from
  // this entry.
  if (folder) {
    try {
      loop_.local.insert_or_assign(id, LocalRecording{*folder, Archive::readManifest(*folder), false});
    } catch (...) {
      // The entry stays as it was; a later step finds out on its own.
    }
  }
  report_.uploaded += outcome.uploaded;
  report_.downloaded += outcome.downloaded;
  report_.conflicts += outcome.conflicts;
  report_.changedMeanwhile += outcome.changedMeanwhile;
  if (outcome.manifestUploaded) report_.pushed.insert(id);
  if (outcome.incomplete) loop_.incomplete.insert(id);
  // An incomplete step counts as done too; the mark set above is what tells the recording's next
  // step.
  loop_.done[id] += 1;
  ended();
}

// Ends come in whatever order the steps finish; end.index leads back to the action and to the
// recording it started with.
void BucketPass::StepLoop::takeNextEnd() {
  const auto end = inFlight_.next();
  const auto& id = actions_[end.index].id();
  const auto recording = std::move(startedWith_.at(end.index));
  startedWith_.erase(end.index);
  if (end.error) {
    // failed() stands first, so that it also runs, and counts the step, when stopped_ is already
    // true.
    stopped_ = failed(id, end.error) || stopped_;
    return;
  }
  finished(id, recording, *end.outcome);
}

} // namespace velmora
