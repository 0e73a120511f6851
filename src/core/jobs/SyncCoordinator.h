#pragma once

#include "core/archive/ArchiveScanCache.h"
#include "core/archive/LastLeftoverSweep.h"
#include "core/foundation/SerialExecutor.h"
#include "core/foundation/Timestamp.h"
#include "core/jobs/BufferedStream.h"
#include "core/jobs/JobControl.h"
#include "core/jobs/JobDependencies.h"
#include "core/jobs/JobOrigin.h"
#include "core/jobs/JobReport.h"
#include "core/jobs/SyncScope.h"
#include "core/record/ActiveRecording.h"
#include "core/record/CapturePermissions.h"
#include "core/record/RecordingEnd.h"
#include "core/record/RecordingMode.h"
#include "core/record/VideoFinish.h"
#include "core/refine/RecordingChange.h"
#include "core/settings/Config.h"
#include "core/settings/ModelCapability.h"
#include "core/settings/ModelInfo.h"
#include "core/settings/ModelProvider.h"
#include "core/settings/Settings.h"
#include "core/speech/SpeechModelDownloader.h"
#include "core/speech/SpeechModelStatus.h"
#include "core/status/AppFacts.h"
#include "core/status/ArchiveLooksCache.h"
#include "core/status/DiagnosticCheck.h"
#include "core/status/JobKind.h"
#include "core/status/JobProgress.h"
#include "core/status/LiveBalance.h"
#include "core/status/LoginItemState.h"
#include "core/status/RecordingList.h"
#include "core/status/Snapshot.h"
#include "core/status/StorageStateCache.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// The single entry point of the core for every action of the user and of the
// application's scheduler. Jobs run one at a time in the job slot, under
// "sync.lock" so that no other process runs one meanwhile, and every job ends
// in a report: refusals and failures included, nothing is thrown.
//
// The coordinator's state lives on its own serial executor. A job's body runs
// on a thread of its own with copies of the configuration and dependencies
// taken when it entered the slot; the caller waits for the report while the
// coordinator keeps serving stop requests, cancels and other callers. The
// coordinator must outlive every call made on it.
class SyncCoordinator {
public:
  using Dependencies = JobDependencies;
  // A job's body: the job's configuration and dependencies, its origin, its
  // control, and the token that says the job was cancelled. It must end in
  // a report, also when cancelled or stopped.
  using Body = std::function<JobReport(const Config&, const Dependencies&, JobOrigin, const JobControl&,
                                       std::stop_token)>;

  // The kinds a stop request applies to.
  inline static const std::set<JobKind> stoppableJobs{JobKind::sync, JobKind::fullCheck,
                                                      JobKind::transcription, JobKind::retryFailed};

  SyncCoordinator(Config config, Dependencies dependencies);
  // Starts no more follow-up jobs, cancels the one running, waits for them
  // and finishes the four streams.
  ~SyncCoordinator();
  SyncCoordinator(const SyncCoordinator&) = delete;
  SyncCoordinator& operator=(const SyncCoordinator&) = delete;

  // The configuration the next job runs with.
  Config config() const;
  // The kind of the job in the slot; none when the slot is free.
  std::optional<JobKind> running() const;
  // Local model servers that the last job to look at them found not running.
  std::set<ModelProvider> modelServersNotRunning() const;
  // Whether the on-device speech model failed to load in the last job that tried it.
  bool speechModelLoadFailed() const;

  // The kind of each job that enters the slot, and none when it leaves.
  const BufferedStream<std::optional<JobKind>>& runningJobs() const { return runningJobs_; }
  // The progress of the job in the slot; none when the slot becomes free.
  const BufferedStream<std::optional<JobProgress>>& progressUpdates() const { return progressUpdates_; }
  // Reports of the jobs the coordinator started by itself: the
  // transcription of recordings finished or imported here.
  const BufferedStream<JobReport>& followUpReports() const { return followUpReports_; }
  // The progress of the import lane.
  const BufferedStream<std::optional<JobProgress>>& importUpdates() const { return importUpdates_; }

  // A sync of the scope's recordings. The scheduler asks with origin
  // background. A caller's `stop` cancels the job.
  JobReport sync(SyncScope scope, JobOrigin origin, std::stop_token stop = {});
  // Logs in to Plaud through the browser. A caller's `stop` cancels the job.
  JobReport login(std::stop_token stop = {});
  // Ends the Plaud session and deletes the token file.
  JobReport logout(std::stop_token stop = {});
  // Checks the key with the provider and stores it only when accepted.
  JobReport saveModelKey(ModelProvider provider, const std::string& key, std::stop_token stop = {});
  // Deletes the provider's key file.
  JobReport removeModelKey(ModelProvider provider, std::stop_token stop = {});
  // Checks the storage key against the configured bucket and stores it
  // only when the check is good.
  JobReport saveStorageKey(const std::string& accessKeyID, const std::string& secretAccessKey,
                           std::stop_token stop = {});
  // Deletes "storage.key".
  JobReport removeStorageKey(std::stop_token stop = {});
  // Corrects a recording's title, a speaker's name or a turn's text. A
  // recording being recorded or imported is refused at once.
  JobReport editRecording(const std::string& id, const RecordingChange& change, std::stop_token stop = {});
  // Moves the recordings to the Trash, their deletions recorded first;
  // recordings being recorded or imported are left out.
  JobReport deleteRecordings(const std::vector<std::string>& ids, std::stop_token stop = {});
  // Writes a new title and summary of the recording. A caller's `stop` cancels the job.
  JobReport regenerateSummary(const std::string& id, std::stop_token stop = {});
  // The Plaud account's name, read outside the job slot; none when it cannot be read.
  std::optional<std::string> nickname();

  // Transcription outside a sync; a caller's `stop` cancels the job.
  // One pass over every recording waiting for a transcript.
  JobReport transcribe(JobOrigin origin, std::stop_token stop = {});
  // The same, trying the failed recordings again now.
  JobReport retryFailed(JobOrigin origin, std::stop_token stop = {});
  // Transcribes the chosen recordings again through the retranscription
  // queue of the state file: what this job does not reach, a later pass does.
  JobReport retranscribe(const std::vector<std::string>& ids, JobOrigin origin, std::stop_token stop = {});
  // Cancels a running retranscription and takes its recordings out of the
  // queue; does nothing while another kind of job runs.
  void cancelRetranscribe();
  // Takes the recordings out of the retranscription queue.
  JobReport unqueue(const std::vector<std::string>& ids, JobOrigin origin, std::stop_token stop = {});
  // Writes the transcripts again with the configured speaker names, when
  // they changed since the last rendering.
  JobReport renderTranscripts(JobOrigin origin, std::stop_token stop = {});

  // Settings and queries take neither the job slot nor "sync.lock": they
  // run beside any job.

  // Checks and writes the settings, then makes them the configuration of
  // later jobs and queries; a running job keeps its own. A change of the
  // transcription engine resumes a paused transcription. Fails with
  // SettingsChangeError, leaving everything as it was.
  Config saveSettings(const Settings& settings);
  // The status snapshot at the clock's time, with the two facts only the
  // coordinator knows: local model servers found not running, by address,
  // and whether the on-device speech model failed to load.
  Snapshot snapshot(const AppFacts& facts);
  // The same snapshot with the configuration it was read under, both from
  // one moment of the coordinator; `askedAt` as for Snapshot::load, none
  // for the moment the coordinator takes it up.
  std::pair<Snapshot, Config>
  snapshotWithConfig(const AppFacts& facts,
                     std::optional<std::chrono::steady_clock::time_point> askedAt = std::nullopt);
  // The ElevenLabs balance read from the service now; none without a key
  // or when it cannot be read.
  std::optional<LiveBalance> liveBalance(std::stop_token stop = {});
  // The provider's models that offer the capability, for the model pickers;
  // notes whether the local server runs. Fails with ModelListError.
  std::vector<ModelInfo> models(ModelProvider provider, ModelCapability capability,
                                std::stop_token stop = {});
  // Every diagnostics check, with live probes. While a job runs the
  // on-device speech model is not loaded for its check.
  std::vector<DiagnosticCheck> diagnostics(std::optional<bool> notificationsAllowed, LoginItemState loginItem,
                                           const CapturePermissions& permissions);

  // Recordings made on this machine and imports run beside the job slot,
  // without "sync.lock": a recording can begin or end, and files can be
  // imported, while a job runs. What they store is transcribed and refined
  // by a follow-up job as soon as the slot is free, while transcription is
  // possible; its report goes out on `followUpReports`.

  // Makes the folder of a new recording. A screen or window recording is
  // refused when fewer than `VideoSpace::startBytes` are known to be free.
  JobReport beginRecording(RecordingMode mode, std::optional<std::uint64_t> freeBytes);
  // Ends a recording the recorder has stopped writing: stored, or discarded
  // when too short. Also while quitting. When it cannot be stored, its files
  // stay for the next launch's recovery.
  JobReport finishRecording(const ActiveRecording& recording, RecordingEnd end, const VideoFinish& video);
  // Finishes the recordings and removes the staging folders that an earlier
  // run left behind; what this run made or is making is left alone.
  JobReport recoverRecordings();
  // Imports the files one after another in the import lane, which holds one
  // import at a time; progress goes out on `importUpdates`. Returns when the
  // import has ended; a caller's `stop` cancels it.
  JobReport importRecordings(const std::vector<std::filesystem::path>& files, std::stop_token stop = {});
  // Stops the running import before its next file; the file in hand is not imported.
  void cancelImport();
  // Free bytes on the archive's volume; none when the system cannot tell.
  std::optional<std::uint64_t> archiveFreeBytes() const;
  // Recordings being recorded or imported right now.
  std::set<std::string> recordingsInProgress() const;
  // The archive's manifests as the last scan read them, for every scan of
  // the status, the recordings list, the recovery and the sync's clearing
  // of leftovers: each reads again only the manifests that changed.
  ArchiveScanCache& archiveScans() { return archiveScans_; }
  // The scans and the looks at the recordings' files that the status
  // snapshots keep, for the recordings list to share.
  RecordingList::ArchiveCaches archiveCaches() { return {archiveScans_, storageStates_, archiveLooks_}; }

  // Asks the running job of this kind to stop after the recording in hand.
  // False when it does not run or takes no stop request.
  bool requestStop(JobKind kind);
  // Cancels the running job, if any. It still ends in its report.
  void cancel();
  // Cancels the running job only when it is of this kind.
  void cancel(JobKind kind);
  // Refuses every later job, recording and import, and cancels the running
  // job and import.
  void beginQuitting();
  // Cancels the running job without a log line and waits for its report, at
  // most `bound`. True when no job is left running.
  bool cancelAndWait(std::chrono::nanoseconds bound);
  // The next job runs with this configuration; a running job keeps its own.
  void update(Config config);

  // The on-device speech models, outside the job slot.
  // The model's status in the models folder; reads only, beside any job.
  SpeechModelStatus speechModelStatus(const std::string& modelID) const;
  // Downloads the model while the coordinator serves other operations; a
  // running job does not refuse it, a running download does (busy). A state
  // other than ready is a success too. Fails with SpeechModelError or, when
  // `stop` is triggered, with CancellationError.
  SpeechModelFiles::State downloadSpeechModel(const std::string& modelID,
                                              const SpeechModelDownloader::Progress& progress,
                                              std::stop_token stop = {});
  // Removes every downloaded model; busy while a download or a job runs.
  // Fails with SpeechModelError.
  void removeSpeechModels();

private:
  // The folders the archive's scan leaves out for a recording another folder
  // holds; none when the archive cannot be read.
  std::vector<DuplicateFolder> duplicateFolders(const Config& config, const std::string& timeZone);
  // Lets the tests run bodies of their own in the slot.
  friend class JobSlotProbe;

  struct Task {
    std::stop_source cancel;
    std::shared_future<JobReport> report;
  };
  struct Admission;
  struct ImportAdmission;

  // Runs `body` as a job of this kind in the slot, or refuses it with a report.
  JobReport perform(JobKind kind, JobOrigin origin, Body body, std::stop_token stop);
  Admission admit(JobKind kind, JobOrigin origin, Body body);
  void leave(const JobReport& report);
  void noteModelServers(const std::map<ModelProvider, bool>& servers);
  // Whether ElevenLabs refused its key at a balance read.
  void noteBalanceKey(bool rejected);
  // The report of a job that stored or removed the provider's key, after
  // what the coordinator knew of the old key is forgotten.
  JobReport keyChanged(ModelProvider provider, JobReport report);
  // On the executor.
  Snapshot snapshotNow(const AppFacts& facts, std::chrono::steady_clock::time_point askedAt);
  // On the executor: nothing that may change the archive runs.
  bool archiveQuiet() const;
  // The refusal of a lane operation while the application quits; none otherwise.
  std::optional<JobReport> laneRefusal(JobKind kind);
  ImportAdmission admitImport(const std::vector<std::filesystem::path>& files);
  // The import task's body.
  JobReport runImport(const std::vector<std::filesystem::path>& files, std::stop_token cancelled);
  void noteInProgress(const std::string& id);
  void noteNoLongerInProgress(const std::string& id);
  // Lets the recording wait for the follow-up transcription when the
  // configuration can transcribe it, and starts that when it can.
  void queueForTranscription(const std::string& id);
  // On the executor: starts the follow-up transcription of the waiting
  // recordings, unless a job runs or the application quits.
  void transcribeWaiting();
  // On the follow-up lane: the job, and what becomes of its report.
  void followUp(const std::set<std::string>& ids);
  JobReport transcribeRecordings(const std::set<std::string>& ids);
  bool canTranscribe() const;
  // Runs on the job's thread: takes "sync.lock", runs the body, releases the lock.
  static JobReport guarded(JobKind kind, JobOrigin origin, const Config& config, const Dependencies& deps,
                           const JobControl& control, const Body& body, std::stop_token cancelled);

  Config config_;
  const Dependencies dependencies_;
  std::optional<JobKind> running_;
  BufferedStream<std::optional<JobKind>> runningJobs_{16};
  BufferedStream<std::optional<JobProgress>> progressUpdates_{64};
  BufferedStream<JobReport> followUpReports_{16};
  BufferedStream<std::optional<JobProgress>> importUpdates_{16};
  std::optional<Task> currentTask_;
  std::optional<JobControl> currentControl_;
  std::set<ModelProvider> modelServersNotRunning_;
  bool speechModelLoadFailed_ = false;
  // ElevenLabs refused its key at the last balance read it answered: where
  // a refused key shows first while nothing waits to be transcribed. Another
  // key stored or the key removed starts afresh.
  bool balanceKeyRejected_ = false;
  // Set by cancelRetranscribe: the cancelled retranscription empties its part of the queue.
  bool unqueueOnCancel_ = false;
  bool speechDownloading_ = false;
  bool quitting_ = false;
  // Every ID this process used for a recording or an import; recovery leaves them alone.
  std::set<std::string> begunHere_;
  std::set<std::string> recordingsInProgress_;
  // Recordings stored here that wait for the follow-up transcription.
  std::set<std::string> waitingForTranscription_;
  // The import lane: present while an import runs.
  std::optional<std::stop_source> importTask_;
  mutable ArchiveScanCache archiveScans_;
  LastLeftoverSweep lastLeftoverSweep_;
  // Jobs, imports and recordings begun by this coordinator: any of them may change the archive.
  std::uint64_t archiveWorkBegun_ = 0;
  // The launch recovery's scan of an archive it left as it found it, for
  // the first status: looking at every file again at once would find what
  // it found. Only while no work has begun since.
  struct RecoveredScan {
    ArchiveScanCache::Scanned scanned;
    // When the recovery asked for it: looks at the files begun since find what it found.
    std::chrono::steady_clock::time_point askedAt;
    std::filesystem::path archive;
    std::uint64_t workBegun = 0;
  };
  std::optional<RecoveredScan> recoveredScan_;
  mutable StorageStateCache storageStates_;
  mutable ArchiveLooksCache archiveLooks_;
  // When this coordinator came to be, by the system's clock: staging folders
  // made since belong to writers of this run.
  const Timestamp startedAt_;
  // Last but the follow-up lane, so that it stops before the state it serves goes.
  mutable SerialExecutor executor_;
  // Where the follow-up jobs wait for their reports; it needs the executor
  // to the end.
  SerialExecutor followUps_;
};

} // namespace velmora
