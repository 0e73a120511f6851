/*
 * Carries out one pass: scans the archive, plans, and uploads the pending recordings one after
 * another. The steps share recordings_, state_ and report_ and update them as each upload ends;
 * state_ is the caller's object, held by reference. Each upload answers with a Next: goOn takes
 * the next recording, leaveLoop ends the uploads but still lets afterLoop tend the account, and
 * endPass returns at once. A pause found while planning decides in mayUpload whether uploads begin
 * at all.
 */
#include "core/transcribe/TranscribeRun.h"

#include "core/archive/Archive.h"
#include "core/archive/ArchiveError.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Log.h"
#include "core/transcribe/SpeakerNames.h"
#include "core/transcribe/SpeakerSamples.h"
#include "core/transcribe/StoredTranscript.h"
#include "core/transcribe/TranscribeError.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace velmora {

namespace {

void logFailure(const std::string& id, const SpeechFailure& failure) {
  Log::transcribe().error("{}: transcription failed (class {}, status {}, code {}, request id {})", pub(id),
                          pub(rawValue(failure.errorClass)),
                          pub(failure.status ? std::to_string(*failure.status) : "-"), pub(failure.code),
                          pub(failure.requestID.value_or("-")));
}

std::optional<std::uint16_t> storedStatus(std::optional<int> status) {
  // The manifest keeps the status in 16 bits. 429 is stored as it is; -1 or 70000 becomes none,
  // where a bare cast would turn 70000 into 4464.
  if (!status || *status < 0 || *status > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  return static_cast<std::uint16_t>(*status);
}

// Failures of other audio do not count against the audio there is now.
std::uint32_t earlierAttempts(const Manifest& manifest) {
  const auto& record = manifest.transcriptionError;
  if (!record) return 0;
  // A record that names no audio counts, just as in the planner's decide. The two must agree, or a
  // recording would be planned by one count and recorded with another.
  if (!record->audioSHA256) return record->attempts;
  if (!manifest.audio || manifest.audio->sha256 != *record->audioSHA256) return 0;
  return record->attempts;
}

std::optional<TranscriptResponse> storedResponse(const LocalRecording& recording) {
  // The caller must have checked that the manifest has a transcript. Whatever goes wrong in
  // reading becomes none, so one damaged response does not end the pass.
  try {
    return StoredTranscript::read(recording.dir, *recording.manifest.transcript).response;
  } catch (...) {
    return std::nullopt;
  }
}

void decrement(std::int64_t& count) { count = std::max<std::int64_t>(count - 1, 0); }

} // namespace

TranscribeRun::TranscribeRun(const TranscribePass& pass, TranscriptionState& state,
                             const TranscribePassOptions& options, const WallClock& clock)
    : pass_(pass), state_(state), options_(options), clock_(clock) {}

TranscribePassReport TranscribeRun::run() {
  // The plan, the time budget and the probe interval are all measured from this instant, so the
  // scan and the sample backfill use up budget too.
  start_ = clock_.now();
  recordings_ = pass_.archive.scan().recordings;
  if (options_.ids) {
    // Collected in full before throwing, so that the error names every unknown id at once. Nothing
    // in the state has been changed by then.
    std::vector<std::string> unknown;
    for (const auto& id : *options_.ids)
      if (!recordings_.contains(id)) unknown.push_back(id);
    if (!unknown.empty()) throw TranscribeError::unknownIDs(std::move(unknown));
  }
  // Only prepare puts the pruned queue into the state; a dry run plans with it and leaves the
  // state as it was.
  queue_ = TranscribePass::pruneQueue(state_.retranscribe, recordings_);
  // Has to precede plan, which reads the failure records and the pause that prepare may clear.
  if (!options_.dryRun) prepare();
  plan();
  if (options_.dryRun) return report_;

  // Comes before the pause check because it works on recordings already transcribed, so a paused
  // service does not hold it up.
  backfillSpeakerSamples();
  if (!mayUpload()) return report_;
  if (uploadAll() == Next::endPass) return report_;
  afterLoop();
  return report_;
}

void TranscribeRun::prepare() {
  state_.retranscribe = queue_;
  SpeakerNames::applyIfChanged(recordings_, pass_.settings.speakerNames, pass_.archive.root(), state_,
                               pass_.cancel);
  if (!options_.retryFailed) return;
  TranscribePass::clearFailures(recordings_, options_.ids);
  // A retry lifts a quota pause only. A key pause stays and ends the pass in mayUpload, and an
  // on-device engine leaves a pause of the hosted service alone.
  if (pass_.engine->hostedProvider() && state_.paused == Pause::quota) {
    Log::transcribe().info("retry requested; clearing the quota pause");
    state_.resume();
  }
}

void TranscribeRun::plan() {
  const TranscribePlanOptions planOptions{std::set<std::string>(queue_.begin(), queue_.end()),
                                          options_.retryFailed, options_.ids, pass_.settings.maxAttempts};
  // Shared by the transcript check and the audio check, hence saved only after both have run.
  auto verified = pass_.archive.verifiedFiles();
  report_.actions = TranscribePlanner::withoutAudioInChange(
      TranscribePlanner::plan(TranscribePlanner::candidates(recordings_, verified), planOptions, start_),
      recordings_, verified);
  verified.save();
  report_.provider = pass_.engine->hostedProvider();
  // A pause applies to hosted engines; with an on-device engine report_.paused stays empty and the
  // uploads go ahead.
  if (hosted()) report_.paused = state_.paused;
  // Kept apart because report_.paused can change during the pass, while mayUpload and afterLoop
  // need to know how it began.
  pausedAtStart_ = report_.paused;
  for (const auto& action : report_.actions) {
    if (const auto* failed = std::get_if<TranscribeAction::Failed>(&action.value))
      report_.failedIDs.push_back(failed->id);
    if (action.kind() == TranscribeAction::Kind::wait) ++report_.waiting;
    if (const auto* transcribe = std::get_if<TranscribeAction::Transcribe>(&action.value)) {
      // Work to be done counts as waiting until it succeeds or fails for good: 2 Wait and 3
      // Transcribe actions give 5, and one success and one final failure later it is 3.
      ++report_.waiting;
      pending_.push_back({transcribe->id, transcribe->durationMs});
    }
  }
}

// Transcripts made before samples existed get theirs once.
void TranscribeRun::backfillSpeakerSamples() {
  for (const auto& action : report_.actions) {
    const auto* skip = std::get_if<TranscribeAction::Skip>(&action.value);
    if (!skip || skip->reason != TranscribeAction::SkipReason::upToDate) continue;
    if (pass_.cancel.stop_requested()) return;
    const auto found = recordings_.find(skip->id);
    if (found == recordings_.end()) continue;
    // Only a missing speakerSamples entry is filled in; an empty list means the recording has been
    // dealt with. The audio entry is required because its file name is used for the path.
    const auto& manifest = found->second.manifest;
    if (manifest.transcript && !manifest.transcript->speakerSamples && manifest.audio)
      backfillSpeakerSamples(found->second);
  }
}

void TranscribeRun::backfillSpeakerSamples(LocalRecording& recording) {
  const auto& id = recording.manifest.id;
  // Stays empty when the stored response cannot be read. The empty list is recorded all the same,
  // so later passes do not try this recording again.
  std::vector<std::string> samples;
  if (const auto response = storedResponse(recording)) {
    const auto written = SpeakerSamples::generate(
        id, *response, recording.dir / recording.manifest.audio->file, recording.dir, {});
    // Not written now: the next pass tries again.
    if (!written) return;
    samples = *written;
  } else {
    Log::transcribe().error("{}: no speaker samples, the stored response cannot be read", pub(id));
  }
  // The change is made on a copy, and memory takes it over only after the write. If the write
  // fails, recordings_ still holds the old manifest and the pass goes on.
  auto manifest = recording.manifest;
  manifest.transcript->speakerSamples = std::move(samples);
  try {
    Archive::writeManifest(manifest, recording.dir);
    recording.manifest = std::move(manifest);
  } catch (const ArchiveError& error) {
    Log::transcribe().error("{}: cannot record the speaker samples: {}", pub(id), pub(error.description()));
  }
}

bool TranscribeRun::mayUpload() {
  if (!pausedAtStart_) return true;
  if (*pausedAtStart_ == Pause::key) {
    // Nothing later in the pass lifts a key pause, so no balance is read and no probe is tried.
    Log::transcribe().info("transcription paused: the API key was rejected");
    return false;
  }
  // Must come before coveredByBalance, which dereferences the shortest pending recording and needs
  // at least one.
  if (pending_.empty()) return false;
  if (coveredByBalance()) {
    Log::transcribe().info("balance covers the next recording; resuming transcription");
    endPause();
    return true;
  }
  // With an interval of 6 hours, a probe at 08:00 holds back a pass that starts at 13:59 and
  // allows one at 14:00. If none was ever made, one is allowed now.
  if (state_.lastProbeAt && start_ - *state_.lastProbeAt < TranscribePass::probeInterval) {
    Log::transcribe().info("transcription paused: the {} balance is used up",
                           pub(rawValue(*report_.provider)));
    return false;
  }
  Log::transcribe().info("paused for quota; trying one upload in case the estimate is wrong");
  // Noted before the upload, so that a failed probe also starts the interval anew.
  state_.lastProbeAt = start_;
  probe_ = true;
  return true;
}

// Reads the balance; only ElevenLabs tells it.
bool TranscribeRun::coveredByBalance() {
  if (!pass_.elevenLabs) return false;
  report_.balance = pass_.elevenLabs->readBalance(state_, start_, pass_.cancel);
  // Without a reading nothing is known to be covered, and mayUpload falls back to the probe.
  if (!report_.balance) return false;
  // The shortest recording is decisive: if the balance covers even one of them, uploading is worth
  // resuming.
  const auto shortest =
      std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
        return a.durationMs < b.durationMs;
      })->durationMs;
  // One hour is 3,600,000 ms: a recording of 5,400,000 ms needs a balance of at least 1.5 hours.
  return static_cast<double>(shortest) / 3'600'000.0 <= report_.balance->hours;
}

TranscribeRun::Next TranscribeRun::uploadAll() {
  const TranscribeExecutor executor{
      .engine = pass_.engine,
      .elevenLabs = pass_.elevenLabs
                        ? std::optional(TranscribeExecutor::RemoteTranscripts{*pass_.elevenLabs, pass_.state})
                        : std::nullopt,
      .request = pass_.settings.request,
      .transcriptModel = pass_.settings.transcriptModel,
      .deleteRemote = pass_.settings.deleteRemote,
      .speakerNames = pass_.settings.speakerNames,
      .progress = pass_.progress,
  };
  if (!pending_.empty()) reportProgress(std::nullopt, 0);
  for (std::size_t index = 0; index < pending_.size(); ++index) {
    // Tested ahead of the budget and the stop request, because a cancellation also forgoes
    // afterLoop while those two do not.
    if (pass_.cancel.stop_requested()) {
      report_.cancelled = true;
      return Next::endPass;
    }
    // Checked only between recordings: with a budget of 1200 seconds, an upload begun at second
    // 1199 still runs to its end.
    if (clock_.now() - start_ >= options_.timeBudget) {
      Log::transcribe().info("time budget used; the remaining recordings wait for the next run");
      return Next::leaveLoop;
    }
    if (pass_.stop.isRequested()) {
      Log::transcribe().info("stop requested; the remaining recordings wait for the next run");
      return Next::leaveLoop;
    }
    const auto next = upload(executor, index);
    // Counts recordings dealt with, not successes, so a failed one moves the progress on as well.
    reportProgress(std::nullopt, index + 1);
    if (next != Next::goOn) return next;
  }
  return Next::leaveLoop;
}

TranscribeRun::Next TranscribeRun::upload(const TranscribeExecutor& executor, std::size_t index) {
  const auto& id = pending_[index].id;
  // Counted before the call; failed takes it back when the on-device model is missing or cannot be
  // loaded.
  ++report_.uploads;
  Log::transcribe().info("{}: transcribing", pub(id));
  reportProgress(id, index);
  try {
    auto result = executor.transcribe(recordings_.at(id), clock_.now(), pass_.cancel);
    succeeded(id, std::move(result.manifest));
    // The transcript is already counted at this point; a remote copy that could not be deleted is
    // listed as a failure and does not undo it.
    if (result.remoteDeletionFailure) report_.failures.push_back(std::move(*result.remoteDeletionFailure));
    return Next::goOn;
  } catch (...) {
    return failed(id, std::current_exception());
  }
}

void TranscribeRun::succeeded(const std::string& id, Manifest manifest) {
  ++report_.transcribed;
  decrement(report_.waiting);
  // Leaving the recording in the queue would force it again in the next pass, although its
  // transcript is now current.
  std::erase(state_.retranscribe, id);
  if (!hosted()) report_.speechModelLoads = true;
  // This is how a probe that went through takes effect: the loop goes on with the remaining
  // recordings, and with probe_ cleared a later failure is treated as an ordinary one.
  if (hosted() && state_.paused) {
    Log::transcribe().info("upload succeeded; transcription resumed");
    endPause();
    probe_ = false;
  }
  recordings_.at(id).manifest = std::move(manifest);
}

TranscribeRun::Next TranscribeRun::failed(const std::string& id, const std::exception_ptr& error) {
  // The token is asked too, because a cancelled call may surface as some other error. No failure
  // record is written, so the cancellation costs the recording no attempt.
  if (isCancellation(error) || pass_.cancel.stop_requested()) {
    Log::transcribe().info("{}: cancelled; retried next run", pub(id));
    report_.cancelled = true;
    return Next::endPass;
  }
  // Rethrown to sort it by type. Anything but a SpeechError is treated as an io failure, so an
  // unforeseen exception goes through the same handling as the others.
  try {
    std::rethrow_exception(error);
  } catch (const SpeechError& speechError) {
    return failed(id, speechError);
  } catch (...) {
    return failed(id, SpeechError::io("unexpected error"));
  }
}

TranscribeRun::Next TranscribeRun::failed(const std::string& id, const SpeechError& error) {
  const auto& model = pass_.settings.request.model;
  // The first two kinds concern the engine and would meet every further recording alike. They end
  // the loop and leave no failure record, so the recordings stay waiting with their attempts
  // intact.
  switch (error.kind()) {
  case SpeechError::Kind::unavailable:
    Log::transcribe().info("{}: speech model {} not downloaded; the recordings wait", pub(id), pub(model));
    --report_.uploads;
    report_.engineUnavailable = true;
    return Next::leaveLoop;
  case SpeechError::Kind::cannotLoad:
    Log::transcribe().error("{}: speech model {} cannot be loaded; the recordings wait", pub(id), pub(model));
    --report_.uploads;
    report_.speechModelLoads = false;
    return Next::leaveLoop;
  case SpeechError::Kind::failed:
    break;
  }
  // Only Kind::failed gets here; the other kinds have returned, and the failure is dereferenced
  // without a test.
  const auto& failure = *error.failure();
  // Neither a failure record nor an attempt is noted, and the recording stays in the waiting
  // count.
  if (failure.isChangeInProgress()) {
    // Another version is on its way in; the next run sends that one.
    Log::transcribe().info("{}: the audio changed while it was sent; transcribed next run", pub(id));
    return Next::goOn;
  }
  logFailure(id, failure);
  // Quota and key failures of a hosted service concern the account, so they pause transcription
  // and the recording keeps its attempts. From an on-device engine the same classes are recorded
  // like other failures.
  const bool pauses = failure.errorClass == ErrorClass::quota || failure.errorClass == ErrorClass::key;
  if (pauses && hosted()) {
    state_.pause(failure.errorClass == ErrorClass::quota ? Pause::quota : Pause::key, clock_.now());
    report_.paused = state_.paused;
    return Next::leaveLoop;
  }
  recordFailure(id, failure);
  // While probing, a recorded failure also ends the loop, so a service still paused gets no more
  // recordings.
  if (!probe_) return Next::goOn;
  Log::transcribe().info("the probe upload failed; still paused for quota");
  return Next::leaveLoop;
}

void TranscribeRun::recordFailure(const std::string& id, const SpeechFailure& failure) {
  const auto now = clock_.now();
  auto& recording = recordings_.at(id);
  auto manifest = recording.manifest;
  auto attempts = earlierAttempts(manifest);
  // A service that could not be reached says nothing about the recording.
  if (!failure.isTransportFailure() && attempts < std::numeric_limits<std::uint32_t>::max()) ++attempts;
  // With maxAttempts 3 and 2 earlier attempts, this failure makes 3 and is final: no next time is
  // stored, and the recording moves from waiting to failedIDs. A transport failure leaves the
  // count at 2 and sets a new time.
  const bool final = failure.errorClass == ErrorClass::rejected || attempts >= pass_.settings.maxAttempts;
  manifest.transcriptionError = TranscriptionErrorEntry{
      failure.errorClass == ErrorClass::rejected ? FailureClass::rejected : FailureClass::transient,
      failure.code,
      storedStatus(failure.status),
      attempts,
      now,
      final ? std::nullopt : std::optional(now + TranscribePass::retryWait(attempts)),
      manifest.audio ? std::optional(manifest.audio->sha256) : std::nullopt,
  };
  // An ArchiveError from here ends the pass: it is thrown inside the catch handlers of failed and
  // upload, and a handler's own try block does not catch it again.
  Archive::writeManifest(manifest, recording.dir);
  recording.manifest = std::move(manifest);
  report_.failures.push_back({id, failure.description});
  if (!final) return;
  decrement(report_.waiting);
  report_.failedIDs.push_back(id);
}

void TranscribeRun::afterLoop() {
  const auto& account = pass_.elevenLabs;
  // The steps below all call on the account, which a refused key rules out.
  if (!account || state_.paused == Pause::key) return;
  if (!state_.pendingRemoteDeletions.empty()) {
    auto retried = account->retryPendingDeletions(state_, pass_.cancel);
    std::move(retried.failures.begin(), retried.failures.end(), std::back_inserter(report_.failures));
  }
  // Getting here after a quota pause means that coveredByBalance has already asked for the balance
  // in this pass.
  if (pausedAtStart_) return;
  // An upload may have changed the balance, so it is read again however fresh it is. Without
  // uploads, a reading 5 hours old is kept and one 6 hours old is renewed.
  const bool stale = !state_.balance || start_ - state_.balance->checkedAt >= TranscribePass::balanceMaxAge;
  if (report_.uploads > 0 || stale)
    report_.balance = account->readBalance(state_, clock_.now(), pass_.cancel);
}

void TranscribeRun::endPause() {
  // The stored and the reported pause are cleared together so that they agree; pausedAtStart_
  // keeps its value for afterLoop.
  state_.resume();
  report_.paused.reset();
}

void TranscribeRun::reportProgress(std::optional<std::string> id, std::size_t done) const {
  // An empty id means that no recording is being worked on, as before the first upload and after
  // each one.
  pass_.progress(PassProgress(JobPhase::transcribing, std::move(id), static_cast<int>(done),
                              static_cast<int>(pending_.size())));
}

} // namespace velmora
