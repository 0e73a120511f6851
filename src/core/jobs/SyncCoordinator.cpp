/*
 * Admits, runs and finishes the archive's jobs. Slot jobs go through `perform`: `admit` claims the
 * slot and starts a thread, `guarded` takes sync.lock and runs the body there, and `leave` frees
 * the slot once the report is in. Imports have a lane and thread of their own, and recordings
 * begin, finish and recover on the caller's thread, so these can overlap a slot job. The flags and
 * sets that describe running work are used on `executor_`, while job bodies stay off it. Stored
 * recordings gather in a waiting set, from which follow-up transcriptions start when the slot is
 * free.
 */
#include "core/jobs/SyncCoordinator.h"

#include "core/archive/Archive.h"
#include "core/foundation/AppError.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Log.h"
#include "core/http/CurlTransport.h"
#include "core/jobs/JobErrorCode.h"
#include "core/jobs/ModelKeyJobs.h"
#include "core/jobs/PlaudAccountJobs.h"
#include "core/jobs/RecordingEditJobs.h"
#include "core/jobs/StorageKeyJobs.h"
#include "core/jobs/SyncJob.h"
#include "core/jobs/SyncLock.h"
#include "core/jobs/TranscriptionJobs.h"
#include "core/record/ImportStore.h"
#include "core/record/RecordingStore.h"
#include "core/record/VideoSpace.h"
#include "core/speech/SpeechModelError.h"

#include <algorithm>
#include <thread>
#include <tuple>
#include <utility>

namespace velmora {

// What `perform` learns when it asks for the slot: a refusal, or the job's
// thread with the means to cancel it and to wait for its report.
struct SyncCoordinator::Admission {
  // When set, nothing was started: the future below has no shared state and the thread is not
  // joinable, so `perform` must return before it uses them.
  std::optional<JobReport> refusal;
  std::stop_source cancel;
  // Shared, because `cancelAndWait` waits for the same result that `perform` collects.
  std::shared_future<JobReport> report;
  // Must be joined by whoever receives the admission; destroying a joinable std::thread ends the
  // process.
  std::thread thread;
};

// What `importRecordings` learns when it asks for the import lane.
struct SyncCoordinator::ImportAdmission {
  std::optional<JobReport> refusal;
  std::stop_source cancel;
  // A plain future is enough, as `importRecordings` is its one reader.
  std::future<JobReport> report;
  std::thread thread;
};

namespace {

// Another process or coordinator holds "sync.lock".
bool isHeldElsewhere(const std::exception_ptr& error) {
  // An exception_ptr hides its type, so the error is thrown again to be matched. The pointer must
  // not be null.
  try {
    std::rethrow_exception(error);
  } catch (const AppError& appError) {
    return appError.kind() == AppError::Case::locked;
  } catch (...) {
    return false;
  }
}

// File-system clocks are coarser than the system's: a folder made just after
// the coordinator can carry a slightly earlier time.
constexpr auto fileClockSlack = std::chrono::seconds(1);

JobReport laneReport(JobKind kind, Outcome outcome, std::optional<JobProblem> problem) {
  return JobReport::bare(kind, JobOrigin::user, outcome, std::move(problem));
}

// A transcription job over the recordings (all when none), refined after.
SyncCoordinator::Body transcriptionBody(std::optional<std::set<std::string>> ids) {
  // The closure owns the ids, since the body is called on the job's thread after this function has
  // returned.
  return [ids = std::move(ids)](const Config& config, const JobDependencies& deps, JobOrigin origin,
                                const JobControl& control, std::stop_token cancelled) {
    return TranscriptionJobs::runPass(
        JobKind::transcription, origin, config, deps, control, cancelled,
        TranscriptionJobs::refineOptions(ids),
        [&ids](const TranscribePass& pass, const WallClock& clock) { return pass.run({.ids = ids}, clock); });
  };
}

// A failure of an import after it was cancelled is the cancellation's doing.
bool endsByCancellation(const std::exception_ptr& error, const std::stop_token& cancelled) {
  // Work that is stopped midway can fail with an ordinary error, so the token is asked as well as
  // the error's type.
  return isCancellation(error) || cancelled.stop_requested();
}

} // namespace

// The scan cache and the sweep record take their paths from the member `config_`, because the
// parameter has been moved from by then; `config_` must therefore be declared before them in the
// class.
SyncCoordinator::SyncCoordinator(Config config, Dependencies dependencies)
    : config_(std::move(config)), dependencies_(std::move(dependencies)),
      archiveScans_(config_.paths.scanIndex(), ArchiveScanCache::Watching::on),
      lastLeftoverSweep_(config_.paths.leftoverSweep()), archiveLooks_(archiveScans_),
      startedAt_(WallClock::system().now()) {
  // A reader that subscribes later starts from the state in which nothing runs.
  runningJobs_.publish(std::nullopt);
  progressUpdates_.publish(std::nullopt);
  importUpdates_.publish(std::nullopt);
}

SyncCoordinator::~SyncCoordinator() {
  // A follow-up job is a caller of this coordinator too: none starts from
  // here on, and the one in the slot ends soon.
  executor_.run([this] {
    // Flag and stop request share one executor turn, so no `admit` can slip in between: a job is
    // either refused by the flag or already in `currentTask_` and cancelled.
    quitting_ = true;
    if (currentTask_) currentTask_->cancel.request_stop();
  });
  runningJobs_.finish();
  progressUpdates_.finish();
  followUpReports_.finish();
  importUpdates_.finish();
}

Config SyncCoordinator::config() const {
  return executor_.run([this] { return config_; });
}

std::optional<JobKind> SyncCoordinator::running() const {
  return executor_.run([this] { return running_; });
}

std::set<ModelProvider> SyncCoordinator::modelServersNotRunning() const {
  return executor_.run([this] { return modelServersNotRunning_; });
}

// Follows the last job report that says whether the model loaded; a finished download or a removal
// of the models clears it.
bool SyncCoordinator::speechModelLoadFailed() const {
  return executor_.run([this] { return speechModelLoadFailed_; });
}

JobReport SyncCoordinator::sync(SyncScope scope, JobOrigin origin, std::stop_token stop) {
  return perform(
      SyncJob::kind(scope), origin,
      [this, scope](const Config& config, const Dependencies& deps, JobOrigin origin,
                    const JobControl& control, std::stop_token cancelled) {
        // The body borrows the scan cache and the sweep record from this coordinator. That works
        // because `perform` returns only after the job's thread has ended, so the coordinator must
        // outlive the call.
        return SyncJob::run(scope, origin, config, deps, control, cancelled,
                            {archiveScans_, lastLeftoverSweep_});
      },
      std::move(stop));
}

JobReport SyncCoordinator::login(std::stop_token stop) {
  return perform(
      JobKind::login, JobOrigin::user,
      [](const Config& config, const Dependencies& deps, JobOrigin, const JobControl&,
         std::stop_token cancelled) { return PlaudAccountJobs::runLogin(config, deps, cancelled); },
      std::move(stop));
}

JobReport SyncCoordinator::logout(std::stop_token stop) {
  return perform(
      JobKind::logout, JobOrigin::user,
      [](const Config& config, const Dependencies& deps, JobOrigin, const JobControl&,
         std::stop_token cancelled) { return PlaudAccountJobs::runLogout(config, deps, cancelled); },
      std::move(stop));
}

JobReport SyncCoordinator::saveModelKey(ModelProvider provider, const std::string& key,
                                        std::stop_token stop) {
  auto report = perform(
      JobKind::saveModelKey, JobOrigin::user,
      [provider, key](const Config& config, const Dependencies& deps, JobOrigin, const JobControl&,
                      std::stop_token cancelled) {
        return ModelKeyJobs::runSaveModelKey(provider, key, config, deps, cancelled);
      },
      std::move(stop));
  return keyChanged(provider, std::move(report));
}

JobReport SyncCoordinator::removeModelKey(ModelProvider provider, std::stop_token stop) {
  auto report = perform(
      JobKind::removeModelKey, JobOrigin::user,
      [provider](const Config& config, const Dependencies&, JobOrigin, const JobControl&, std::stop_token) {
        return ModelKeyJobs::runRemoveModelKey(provider, config);
      },
      std::move(stop));
  return keyChanged(provider, std::move(report));
}

JobReport SyncCoordinator::keyChanged(ModelProvider provider, JobReport report) {
  // A refused, cancelled or failed job carries a problem and changes nothing here; just a
  // problem-free save or removal of the ElevenLabs key gets to `noteBalanceKey`.
  if (provider == ModelProvider::elevenlabs && !report.problem) noteBalanceKey(false);
  return report;
}

JobReport SyncCoordinator::saveStorageKey(const std::string& accessKeyID, const std::string& secretAccessKey,
                                          std::stop_token stop) {
  return perform(
      JobKind::saveStorageKey, JobOrigin::user,
      [accessKeyID, secretAccessKey](const Config& config, const Dependencies& deps, JobOrigin,
                                     const JobControl&, std::stop_token cancelled) {
        return StorageKeyJobs::runSaveStorageKey(accessKeyID, secretAccessKey, config, deps, cancelled);
      },
      std::move(stop));
}

JobReport SyncCoordinator::removeStorageKey(std::stop_token stop) {
  return perform(
      JobKind::removeStorageKey, JobOrigin::user,
      [](const Config& config, const Dependencies&, JobOrigin, const JobControl&, std::stop_token) {
        return StorageKeyJobs::runRemoveStorageKey(config);
      },
      std::move(stop));
}

JobReport SyncCoordinator::editRecording(const std::string& id, const RecordingChange& change,
                                         std::stop_token stop) {
  // Checked before the slot is asked for, so editing an unfinished recording fails at once, even
  // while another job runs.
  if (recordingsInProgress().contains(id)) {
    Log::archive().notice("{}: {} not saved: still being recorded", pub(id), pub(change.kind()));
    return JobReport::bare(JobKind::editRecording, JobOrigin::user, Outcome::failure, JobProblem::failed());
  }
  return perform(
      JobKind::editRecording, JobOrigin::user,
      [id, change](const Config& config, const Dependencies& deps, JobOrigin, const JobControl&,
                   std::stop_token) { return RecordingEditJobs::runEdit(id, change, config, deps); },
      std::move(stop));
}

JobReport SyncCoordinator::deleteRecordings(const std::vector<std::string>& ids, std::stop_token stop) {
  // Ids still being recorded or imported are dropped before the job sees them. With a, b and c
  // given and b in progress, the job gets a and c; if all are in progress it still runs, with an
  // empty list.
  const auto inProgress = recordingsInProgress();
  std::vector<std::string> remaining;
  std::copy_if(ids.begin(), ids.end(), std::back_inserter(remaining),
               [&](const std::string& id) { return !inProgress.contains(id); });
  return perform(
      JobKind::deleteRecordings, JobOrigin::user,
      [remaining](const Config& config, const Dependencies& deps, JobOrigin, const JobControl&,
                  std::stop_token) { return RecordingEditJobs::runDelete(remaining, config, deps); },
      std::move(stop));
}

JobReport SyncCoordinator::regenerateSummary(const std::string& id, std::stop_token stop) {
  return perform(
      JobKind::regenerateSummary, JobOrigin::user,
      [id](const Config& config, const Dependencies& deps, JobOrigin, const JobControl& control,
           std::stop_token cancelled) {
        return RecordingEditJobs::runRegenerateSummary(id, config, deps, control, std::move(cancelled));
      },
      std::move(stop));
}

std::optional<std::string> SyncCoordinator::nickname() {
  // Config and dependencies are copied in one turn and the fetch runs on the caller's thread. It
  // asks for no slot, so a running job does not refuse it.
  auto [config, deps] = executor_.run([this] { return std::pair(config_, dependencies_); });
  return PlaudAccountJobs::fetchNickname(config, deps);
}

JobReport SyncCoordinator::transcribe(JobOrigin origin, std::stop_token stop) {
  return perform(JobKind::transcription, origin, transcriptionBody(std::nullopt), std::move(stop));
}

JobReport SyncCoordinator::retryFailed(JobOrigin origin, std::stop_token stop) {
  return perform(
      JobKind::retryFailed, origin,
      [](const Config& config, const Dependencies& deps, JobOrigin origin, const JobControl& control,
         std::stop_token cancelled) {
        return TranscriptionJobs::runPass(JobKind::retryFailed, origin, config, deps, control, cancelled,
                                          TranscriptionJobs::refineOptionsRetryingFailed(),
                                          [](const TranscribePass& pass, const WallClock& clock) {
                                            return pass.run({.retryFailed = true}, clock);
                                          });
      },
      std::move(stop));
}

JobReport SyncCoordinator::retranscribe(const std::vector<std::string>& ids, JobOrigin origin,
                                        std::stop_token stop) {
  // Clears a mark left by an earlier cancel. While a job holds the slot the mark stays, because it
  // may belong to the retranscription now running, whose body has yet to read it.
  executor_.run([this] {
    if (!running_) unqueueOnCancel_ = false;
  });
  return perform(
      JobKind::retranscribe, origin,
      [this, ids](const Config& config, const Dependencies& deps, JobOrigin origin, const JobControl& control,
                  std::stop_token cancelled) {
        auto report = TranscriptionJobs::runPass(
            JobKind::retranscribe, origin, config, deps, control, cancelled,
            TranscriptionJobs::refineOptions(std::set<std::string>(ids.begin(), ids.end())),
            [&ids](const TranscribePass& pass, const WallClock& clock) {
              return pass.retranscribe(ids, clock);
            });
        // A general `cancel` and `cancelRetranscribe` end in the same cancelled problem, and the
        // flag tells them apart. Only the second takes the recordings out of the queue; after the
        // first, as when quitting, this body leaves the queue as it is.
        const bool cancelledByUser =
            report.problem == JobProblem::cancelled() && executor_.run([this] { return unqueueOnCancel_; });
        if (!cancelledByUser) return report;
        // The job has not returned yet, so sync.lock is still held while the queue is rewritten. A
        // failure is only logged, and the report goes out as cancelled either way.
        try {
          const auto removed = TranscriptionJobs::removeFromQueue(ids, config);
          Log::transcribe().info("cancelled: {} recording(s) taken out of the queue", pub(removed));
        } catch (...) {
          Log::transcribe().error("cannot write state.json: {}",
                                  priv(describeError(std::current_exception())));
        }
        return report;
      },
      std::move(stop));
}

void SyncCoordinator::cancelRetranscribe() {
  executor_.run([this] {
    // Check, mark and cancel share one turn, so the slot cannot pass to another job in between,
    // and the body, which reads the mark through the executor, cannot miss it. `cancel` enters
    // `executor_.run` again from inside it, so the executor must run nested calls in place.
    if (running_ != JobKind::retranscribe) return;
    unqueueOnCancel_ = true;
    cancel();
  });
}

JobReport SyncCoordinator::unqueue(const std::vector<std::string>& ids, JobOrigin origin,
                                   std::stop_token stop) {
  // Goes through the slot, so the queue is not edited under a running job; while one runs, this is
  // refused as busy.
  return perform(
      JobKind::unqueue, origin,
      [ids](const Config& config, const Dependencies&, JobOrigin origin, const JobControl&, std::stop_token) {
        return TranscriptionJobs::runUnqueue(ids, origin, config);
      },
      std::move(stop));
}

JobReport SyncCoordinator::renderTranscripts(JobOrigin origin, std::stop_token stop) {
  return perform(
      JobKind::renderTranscripts, origin,
      [](const Config& config, const Dependencies& deps, JobOrigin origin, const JobControl&,
         std::stop_token cancelled) {
        return TranscriptionJobs::runRenderTranscripts(origin, config, deps, std::move(cancelled));
      },
      std::move(stop));
}

bool SyncCoordinator::requestStop(JobKind kind) {
  return executor_.run([this, kind] {
    // Gentler than `cancel`: the control is marked and the stop token left alone, so the job
    // itself has to look at the mark. The result is false when nothing or another kind is running,
    // or when the kind is not in `stoppableJobs`.
    if (running_ != kind || !stoppableJobs.contains(kind) || !currentControl_) return false;
    Log::sync().info("stop requested for {}", pub(jobKindName(kind)));
    currentControl_->markStopping();
    return true;
  });
}

void SyncCoordinator::cancel() {
  executor_.run([this] {
    // Does not wait: the request reaches the body through its stop token, and `perform` still
    // collects the report.
    if (!currentTask_) return;
    Log::sync().info("cancelling the running job");
    currentTask_->cancel.request_stop();
  });
}

void SyncCoordinator::cancel(JobKind kind) {
  executor_.run([this, kind] {
    // Compared on the executor, so a different kind of job that took the slot meanwhile is not
    // cancelled by mistake.
    if (running_ == kind) cancel();
  });
}

void SyncCoordinator::beginQuitting() {
  executor_.run([this] {
    // From here `admit` and `laneRefusal` refuse new work and `transcribeWaiting` starts none. The
    // current job and import are asked to stop but not waited for. A recording in progress can
    // still be stored, since `finishRecording` does not look at this flag.
    quitting_ = true;
    cancel();
    cancelImport();
  });
}

bool SyncCoordinator::cancelAndWait(std::chrono::nanoseconds bound) {
  // Only the copy of the future is fetched on the executor. Waiting there would block it, and a
  // body that asks the executor, as the retranscription does, could then not end.
  const auto report = executor_.run([this]() -> std::optional<std::shared_future<JobReport>> {
    if (!currentTask_) return std::nullopt;
    currentTask_->cancel.request_stop();
    return currentTask_->report;
  });
  // True when nothing ran or the report came within the bound, false on a timeout. A ready report
  // means that the body has returned, not that `leave` has run, so `running` may still name the
  // job for a moment.
  return !report || report->wait_for(bound) == std::future_status::ready;
}

void SyncCoordinator::update(Config config) {
  // Reaches only work admitted later, as a running job keeps the copy that `admit` gave it. If
  // that job reports speaker names, `leave` writes them over the ones set here.
  executor_.run([this, &config] { config_ = std::move(config); });
}

SpeechModelStatus SyncCoordinator::speechModelStatus(const std::string& modelID) const {
  const auto models = executor_.run([this] { return config_.paths.models(); });
  return SpeechModelStatus::read(modelID, SpeechModelFolder(models));
}

SpeechModelFiles::State SyncCoordinator::downloadSpeechModel(const std::string& modelID,
                                                             const SpeechModelDownloader::Progress& progress,
                                                             std::stop_token stop) {
  // Claims the one download in the same turn as the check, so two callers cannot both pass. The
  // job slot is not asked, so a download may run beside a job.
  auto downloader = executor_.run([this] {
    if (speechDownloading_) throw SpeechModelError::busy();
    speechDownloading_ = true;
    auto transport = dependencies_.hub ? dependencies_.hub : CurlTransport::storage();
    return SpeechModelDownloader(SpeechModelFolder(config_.paths.models()), std::move(transport),
                                 dependencies_.hubBase);
  });
  try {
    // Runs off the executor for as long as the download takes. Each way out below has to clear
    // `speechDownloading_`, or later downloads and removals would be refused as busy.
    const auto state = downloader.download(modelID, progress, std::move(stop));
    executor_.run([&] {
      Log::speech().info("speech model {} downloaded: {}", pub(modelID), pub(state.text()));
      // An earlier load failure says nothing about the files just downloaded, so it is forgotten
      // until a job reports one again.
      speechModelLoadFailed_ = false;
      speechDownloading_ = false;
    });
    return state;
  } catch (const SpeechModelError& error) {
    executor_.run([&] {
      Log::speech().error("speech model download failed: {}", pub(error.code()));
      speechDownloading_ = false;
    });
    throw;
  } catch (...) {
    executor_.run([this] { speechDownloading_ = false; });
    throw;
  }
}

void SyncCoordinator::removeSpeechModels() {
  executor_.run([this] {
    // A job of whatever kind in the slot refuses the removal. Deleting within the same turn keeps
    // a download or a job from being admitted halfway through.
    if (speechDownloading_ || running_) throw SpeechModelError::busy();
    SpeechModelFolder(config_.paths.models()).remove();
    speechModelLoadFailed_ = false;
    Log::speech().info("speech models removed");
  });
}

// Blocks until the job has ended; a refusal comes back at once. It must not be called on the
// executor, because a body may need the executor while this waits.
JobReport SyncCoordinator::perform(JobKind kind, JobOrigin origin, Body body, std::stop_token stop) {
  auto admission = executor_.run([&] { return admit(kind, origin, std::move(body)); });
  if (admission.refusal) return *admission.refusal;

  // The callback lives only as long as this lambda, so a later stop request has no effect. If the
  // stop was requested before the call, the callback fires at once: the job is cancelled right
  // away but still reports.
  const JobReport report = [&] {
    // A caller that gives up cancels the job, and still waits for its report.
    std::stop_callback link(stop, [cancel = admission.cancel]() mutable { cancel.request_stop(); });
    return admission.report.get();
  }();
  // The report can be ready slightly before the thread ends; the join lets it finish before
  // `leave` frees the slot for the next job.
  admission.thread.join();
  executor_.run([&] { leave(report); });
  return report;
}

// Runs on the executor from the check of the slot to the start of the job's
// thread, so no other operation can come between the check and the taking.
SyncCoordinator::Admission SyncCoordinator::admit(JobKind kind, JobOrigin origin, Body body) {
  const auto kindName = jobKindName(kind);
  const auto originName = jobOriginName(origin);
  if (quitting_) {
    Log::sync().info("{} ({}) not started: quitting", pub(kindName), pub(originName));
    return {JobReport::bare(kind, origin, Outcome::failure, JobProblem::cancelled()), {}, {}, {}};
  }
  if (running_) {
    Log::sync().info("{} ({}) not started: {} is running", pub(kindName), pub(originName),
                     pub(jobKindName(*running_)));
    // The locked outcome is also what `guarded` gives when sync.lock is held. The problem tells
    // the two apart, busy here and locked there, and `followUp` relies on that.
    return {JobReport::bare(kind, origin, Outcome::locked, JobProblem::busy(*running_)), {}, {}, {}};
  }

  running_ = kind;
  // Counts the starts of archive work, so that `recoverRecordings` can tell whether any began
  // during its scan.
  ++archiveWorkBegun_;
  runningJobs_.publish(kind);
  const JobControl control(kind, progressUpdates_.feed());
  // The job gets a copy of the same control, so a mark set by `requestStop` has to live in state
  // that the copies share.
  currentControl_ = control;

  std::stop_source cancel;
  // Config and dependencies are copied into the task, so the body reads them without the executor
  // and an `update` cannot change them under it.
  std::packaged_task<JobReport()> job([kind, origin, config = config_, deps = dependencies_, control,
                                       body = std::move(body), cancelled = cancel.get_token()] {
    return guarded(kind, origin, config, deps, control, body, cancelled);
  });
  auto report = job.get_future().share();
  // Copies of a stop_source share one stop state: a request made here or by the callback in
  // `perform` reaches the same token.
  currentTask_ = Task{cancel, report};
  return {std::nullopt, cancel, report, std::thread(std::move(job))};
}

// Runs on the executor once the job has returned its report.
void SyncCoordinator::leave(const JobReport& report) {
  currentTask_.reset();
  currentControl_.reset();

  noteModelServers(report.modelServers);
  // Both this and the speaker names are optional in a report: a job that has nothing to say about
  // them leaves the earlier values in place.
  if (report.speechModelLoads) speechModelLoadFailed_ = !*report.speechModelLoads;
  if (report.speakerNames) config_.settings.transcription.speakerNames = *report.speakerNames;

  // Has to come before `transcribeWaiting`, which returns at once while the slot is taken.
  running_.reset();
  progressUpdates_.publish(std::nullopt);
  runningJobs_.publish(std::nullopt);
  Log::sync().info("job finished: {}", pub(report.description()));
  // What was stored while the job ran is transcribed now.
  transcribeWaiting();
}

void SyncCoordinator::noteModelServers(const std::map<ModelProvider, bool>& servers) {
  // Providers absent from the report keep their earlier state. With A noted as not running, a
  // report of A true and B false leaves just B in the set.
  for (const auto& [provider, runs] : servers) {
    if (runs)
      modelServersNotRunning_.erase(provider);
    else
      modelServersNotRunning_.insert(provider);
  }
}

std::optional<JobReport> SyncCoordinator::laneRefusal(JobKind kind) {
  // Quitting is the one reason to refuse here. A job in the slot is none, so recording, importing
  // and recovery can go on beside it.
  if (!quitting_) return std::nullopt;
  Log::app().info("{} not started: quitting", pub(jobKindName(kind)));
  return laneReport(kind, Outcome::failure, JobProblem::cancelled());
}

void SyncCoordinator::noteInProgress(const std::string& id) {
  executor_.run([&] {
    // `begunHere_` keeps the id even after `noteNoLongerInProgress`, which clears only the other
    // set. The first keeps recovery away from this run's recordings; the second blocks edits and
    // deletions until storing is over.
    begunHere_.insert(id);
    recordingsInProgress_.insert(id);
    ++archiveWorkBegun_;
  });
}

void SyncCoordinator::noteNoLongerInProgress(const std::string& id) {
  executor_.run([&] { recordingsInProgress_.erase(id); });
}

std::set<std::string> SyncCoordinator::recordingsInProgress() const {
  return executor_.run([this] { return recordingsInProgress_; });
}

JobReport SyncCoordinator::beginRecording(RecordingMode mode, std::optional<std::uint64_t> freeBytes) {
  // Before the quitting refusal: the user is told why nothing was recorded.
  if (hasVideo(mode) && !VideoSpace::allowsStart(freeBytes)) {
    Log::record().notice("{} recording refused: not enough space", pub(rawValue(mode)));
    return laneReport(JobKind::beginRecording, Outcome::failure, JobProblem::notEnoughSpaceForVideo());
  }
  const auto id = RecordingStore::newID();
  // The quitting check and the marking share one turn, and both come before anything is written. A
  // recovery running at the same time therefore finds the id in `begunHere_` and does not take the
  // new recording for a leftover.
  const auto [refusal, config, deps] = executor_.run([&, this] {
    auto refused = laneRefusal(JobKind::beginRecording);
    if (!refused) {
      begunHere_.insert(id);
      recordingsInProgress_.insert(id);
      ++archiveWorkBegun_;
    }
    return std::tuple(std::move(refused), config_, dependencies_);
  });
  if (refusal) return *refusal;

  try {
    auto report = laneReport(JobKind::beginRecording, Outcome::success, std::nullopt);
    report.recording =
        RecordingStore(Archive(config.paths.archive, deps.timeZone), deps.trash).begin(id, deps.clock.now());
    Log::record().info("{}: mode {}", pub(id), pub(rawValue(mode)));
    return report;
  } catch (...) {
    // Nothing will finish this recording, so the mark must go, or the id would count as in
    // progress for the rest of the run.
    noteNoLongerInProgress(id);
    Log::record().error("cannot begin a recording: {}", pub(describeError(std::current_exception())));
    return laneReport(JobKind::beginRecording, Outcome::failure, JobProblem::failed());
  }
}

std::optional<std::uint64_t> SyncCoordinator::archiveFreeBytes() const {
  return VideoSpace::freeBytes(config().paths.archive);
}

JobReport SyncCoordinator::finishRecording(const ActiveRecording& recording, RecordingEnd end,
                                           const VideoFinish& video) {
  // Quitting is not checked: a recording that it cut off still has to be stored.
  const auto [config, deps] = executor_.run([this] { return std::pair(config_, dependencies_); });
  std::optional<RecordingFinish> finish;
  try {
    finish = RecordingStore(Archive(config.paths.archive, deps.timeZone), deps.trash)
                 .finish(recording, video, deps.clock.now());
  } catch (...) {
    Log::record().error("{}: cannot store the recording ({}); recovered at the next launch",
                        pub(recording.id), pub(describeError(std::current_exception())));
    noteNoLongerInProgress(recording.id);
    return laneReport(JobKind::finishRecording, Outcome::failure, JobProblem::failed());
  }
  auto report = laneReport(JobKind::finishRecording, Outcome::success, std::nullopt);
  if (const auto notification = NotificationKind::afterRecording(end, *finish))
    report.notifications.push_back(*notification);
  // Read now, because `finish` is moved into the report on the next line.
  const bool stored = finish->isStored();
  report.finished.emplace(recording.id, std::move(*finish));
  // Cleared once storing is over, so that edits and deletions are accepted again, and before a
  // follow-up job can be queued.
  noteNoLongerInProgress(recording.id);
  // A recording ended by quitting waits for a later sync.
  if (stored && end != RecordingEnd::quit) queueForTranscription(recording.id);
  return report;
}

void SyncCoordinator::queueForTranscription(const std::string& id) {
  executor_.run([&] {
    // An id is not kept waiting for a transcription that the present configuration cannot do.
    if (!canTranscribe()) return;
    waitingForTranscription_.insert(id);
    transcribeWaiting();
  });
}

bool SyncCoordinator::canTranscribe() const {
  // Builds a pass only to see whether one is possible, then drops it. It reads `config_` directly
  // and so must run on the executor, as its callers do.
  return TranscribePass::forConfig(config_, dependencies_.scribe, dependencies_.localEngine,
                                   dependencies_.timeZone)
      .has_value();
}

void SyncCoordinator::transcribeWaiting() {
  // The slot's job calls this again when it ends.
  if (running_ || quitting_ || waitingForTranscription_.empty()) return;
  // Emptied in the same step, so each id goes to one follow-up. Recordings stored while that job
  // runs gather again and share the next one.
  auto ids = std::exchange(waitingForTranscription_, {});
  // Transcription turned off meanwhile: a later sync transcribes them when it can.
  if (!canTranscribe()) return;
  // Posted rather than called: this runs on the executor, and `perform` would hold it until the
  // whole transcription had ended.
  followUps_.post([this, ids = std::move(ids)] { followUp(ids); });
}

void SyncCoordinator::followUp(const std::set<std::string>& ids) {
  try {
    const auto report = transcribeRecordings(ids);
    const auto problem = report.problem ? std::optional(report.problem->kind()) : std::nullopt;
    if (problem == JobProblem::Kind::busy) {
      // Another job took the slot first: they start when it ends, or now
      // when it has ended already.
      executor_.run([&] {
        // Merges with ids stored since: with 1 and 2 refused and 3 waiting, the next job gets all
        // three. As both steps share a turn, the other job's `leave` either comes later and finds
        // them, or has already freed the slot.
        waitingForTranscription_.insert(ids.begin(), ids.end());
        transcribeWaiting();
      });
      return;
    }
    // Another process syncs this archive: its run, or the next one here, transcribes them.
    if (problem == JobProblem::Kind::locked) return;
    // No caller waits for this job, so its report goes out as an update, whether it succeeded,
    // failed or was cancelled.
    followUpReports_.publish(report);
  } catch (const std::exception& error) {
    // Only running out of memory gets here; the next sync transcribes them.
    Log::sync().error("follow-up transcription not started: {}", error.what());
  }
}

JobReport SyncCoordinator::transcribeRecordings(const std::set<std::string>& ids) {
  // The empty stop token can never fire; such a job is stopped through `cancel`, `beginQuitting`
  // or the destructor.
  return perform(JobKind::transcription, JobOrigin::user, transcriptionBody(ids), {});
}

JobReport SyncCoordinator::recoverRecordings() {
  // Quietness and the work counter must come from the same moment, or the comparison at the end
  // would prove nothing.
  const auto [refusal, config, deps, quiet, workBegun] = executor_.run([this] {
    return std::tuple(laneRefusal(JobKind::finishRecording), config_, dependencies_, archiveQuiet(),
                      archiveWorkBegun_);
  });
  if (refusal) return *refusal;

  std::optional<RecordingStore> store;
  ArchiveScanCache::Scanned scanned;
  RecordingLeftovers leftovers;
  // Taken before the scan starts, so that the time kept with it is never later than what the scan
  // saw.
  const auto scanAsked = std::chrono::steady_clock::now();
  try {
    const Archive archive(config.paths.archive, deps.timeZone);
    store.emplace(archive, deps.trash);
    scanned = archiveScans_.scanned(archive);
    leftovers = store->leftovers(*scanned.scan);
  } catch (...) {
    Log::record().error("cannot recover recordings: {}", pub(describeError(std::current_exception())));
    return laneReport(JobKind::finishRecording, Outcome::failure, JobProblem::failed());
  }
  // Filtered after the scan against the current sets, so recordings begun during it are left out
  // too. While a job holds the slot no staging folder is touched, as it may be that job's own. The
  // time limit below spares the rest of this run's: with a start at 12:00:00, even a folder
  // stamped 11:59:59.5 is left alone.
  leftovers = executor_.run([&] {
    auto left = leftovers.excluding(begunHere_);
    if (running_) left.staging.clear();
    return left;
  });
  // A staging folder made since this run began may be filled right now, by
  // a job or a lane that started after the check above.
  leftovers = leftovers.withoutStagingMadeSince(startedAt_ - fileClockSlack);

  auto report = laneReport(JobKind::finishRecording, Outcome::success, std::nullopt);
  report.finished = store->recover(leftovers, deps.clock.now());
  // The scan is kept only if it should still match the archive: quiet at the start, no recording
  // left over, and no work begun since. If the counter was 4 and a new job made it 5, the scan is
  // not kept.
  if (quiet && leftovers.recordings.empty())
    executor_.run([&, archive = config.paths.archive, workBegun = workBegun] {
      if (archiveWorkBegun_ == workBegun)
        recoveredScan_ = RecoveredScan{scanned, scanAsked, archive, workBegun};
    });
  return report;
}

JobReport SyncCoordinator::importRecordings(const std::vector<std::filesystem::path>& files,
                                            std::stop_token stop) {
  // Follows the pattern of `perform`, with `importTask_` in place of the job slot and without
  // taking sync.lock here.
  auto admission = executor_.run([&] { return admitImport(files); });
  if (admission.refusal) return *admission.refusal;

  const JobReport report = [&] {
    // A caller that gives up cancels the import, and still waits for its report.
    std::stop_callback link(stop, [cancel = admission.cancel]() mutable { cancel.request_stop(); });
    return admission.report.get();
  }();
  admission.thread.join();
  // Comes after the join, so a second import is refused until the first one's thread has ended.
  executor_.run([this] {
    importTask_.reset();
    importUpdates_.publish(std::nullopt);
  });
  return report;
}

// Runs on the executor from the check of the lane to the start of the
// import's thread.
SyncCoordinator::ImportAdmission
SyncCoordinator::admitImport(const std::vector<std::filesystem::path>& files) {
  if (auto refusal = laneRefusal(JobKind::importRecordings)) return {std::move(refusal), {}, {}, {}};
  if (importTask_) {
    Log::record().info("import not started: another import is running");
    return {
        laneReport(JobKind::importRecordings, Outcome::failure, JobProblem::busy(JobKind::importRecordings)),
        {},
        {},
        {}};
  }
  std::stop_source cancel;
  // Only the stop source is kept, since nobody but the caller waits for an import. It shares its
  // stop state with the token handed to the thread.
  importTask_ = cancel;
  ++archiveWorkBegun_;
  std::packaged_task<JobReport()> task(
      [this, files, cancelled = cancel.get_token()] { return runImport(files, cancelled); });
  auto report = task.get_future();
  return {std::nullopt, cancel, std::move(report), std::thread(std::move(task))};
}

void SyncCoordinator::cancelImport() {
  executor_.run([this] {
    if (!importTask_) return;
    Log::record().info("cancelling the import");
    importTask_->request_stop();
  });
}

// Runs on the import's own thread; the coordinator's state is touched only
// through the executor.
JobReport SyncCoordinator::runImport(const std::vector<std::filesystem::path>& files,
                                     std::stop_token cancelled) {
  const auto [config, deps] = executor_.run([this] { return std::pair(config_, dependencies_); });
  const int total = static_cast<int>(files.size());
  auto report = laneReport(JobKind::importRecordings, Outcome::success, std::nullopt);
  std::size_t stored = 0;
  bool stoppedEarly = false;
  for (int index = 0; index < total; ++index) {
    // The flag is asked as well as the token, because the destructor raises `quitting_` without
    // stopping the import. Both are looked at between files; within a file only the token is
    // passed on.
    if (cancelled.stop_requested() || executor_.run([this] { return quitting_; })) {
      stoppedEarly = true;
      break;
    }
    const auto id = RecordingStore::newID();
    // Marked before the store writes anything, so recovery leaves the new recording alone and
    // edits are refused meanwhile.
    noteInProgress(id);
    // `index` is the number of files already handled: the second of three is announced with 1 and
    // 3.
    importUpdates_.publish(
        JobProgress(JobKind::importRecordings, PassProgress(JobPhase::importing, id, index, total)));
    std::optional<std::string> storedID;
    try {
      const ImportStore store(Archive(config.paths.archive, deps.timeZone), deps.audioProbe,
                              deps.audioDecoder);
      const auto result = store.store(files[static_cast<std::size_t>(index)], id, std::nullopt, std::nullopt,
                                      deps.clock.now(), cancelled);
      report.imports.emplace_back(result);
      // A result without a recording is still listed in the report, but is neither counted as
      // stored nor queued.
      if (result.recording()) {
        ++stored;
        storedID = result.recording()->manifest.id;
      }
    } catch (...) {
      const auto error = std::current_exception();
      // A cancelled file gets no entry in the report and ends the loop. Another error becomes a
      // failed entry, and the next file is tried.
      if (endsByCancellation(error, cancelled)) {
        noteNoLongerInProgress(id);
        stoppedEarly = true;
        break;
      }
      Log::record().error("{}: not imported ({})", pub(id), pub(jobErrorCode(error)));
      report.imports.push_back(ImportFileResult::failed());
    }
    // Done for each file as it ends, so its transcription can start while later files are still
    // being imported.
    noteNoLongerInProgress(id);
    if (storedID) queueForTranscription(*storedID);
  }
  Log::record().info("import: {} of {} file(s) imported{}", pub(stored), pub(total),
                     pub(stoppedEarly ? ", cancelled" : ""));
  const bool anyFailed = std::any_of(report.imports.begin(), report.imports.end(),
                                     [](const ImportFileResult& file) { return file.isFailed(); });
  // Cancellation outranks failed files. If the second of three fails, the report has three entries
  // and a failure outcome without a problem; if the import is cancelled before the third, it has
  // two entries and the cancelled problem.
  if (stoppedEarly) {
    report.outcome = Outcome::failure;
    report.problem = JobProblem::cancelled();
  } else if (anyFailed) {
    report.outcome = Outcome::failure;
  }
  return report;
}

JobReport SyncCoordinator::guarded(JobKind kind, JobOrigin origin, const Config& config,
                                   const Dependencies& deps, const JobControl& control, const Body& body,
                                   std::stop_token cancelled) {
  // Optional, so that the lock taken inside the try block outlives it and covers the whole body.
  std::optional<SyncLock> lock;
  try {
    lock.emplace(SyncLock::acquire(config.paths.syncLock()));
  } catch (...) {
    const auto error = std::current_exception();
    // A lock held elsewhere is an expected state and gets a locked report; other errors are
    // failures. The body runs in neither case.
    if (isHeldElsewhere(error)) {
      Log::sync().notice("{} not started: sync.lock is held", pub(jobKindName(kind)));
      return JobReport::bare(kind, origin, Outcome::locked, JobProblem::locked());
    }
    Log::sync().error("cannot take the lock: {}", priv(describeError(error)));
    return JobReport::bare(kind, origin, Outcome::failure, JobProblem::failed());
  }

  // Linux has no process activity to declare: a job is not throttled, and
  // idle sleep stays the system's to decide.
  Log::sync().info("job started: {} ({})", pub(jobKindName(kind)), pub(jobOriginName(origin)));
  auto report = [&] {
    try {
      return body(config, deps, origin, control, cancelled);
    } catch (...) {
      // A body should turn every failure into its report; one that slipped
      // through still ends the job in a report rather than on the caller.
      const auto error = std::current_exception();
      Log::sync().error("{} failed: {}", pub(jobKindName(kind)), priv(describeError(error)));
      // The outcome depends on the error, while the problem is the general one; the error's text
      // goes only to the log, marked private.
      return JobReport::bare(kind, origin, outcomeOf(error), JobProblem::failed());
    }
  }();
  // Released before the report reaches the future, so a caller that has its report can start the
  // next job without meeting this lock.
  lock->release();
  return report;
}

} // namespace velmora
