#pragma once

#include "app/design/IconState.h"
#include "app/model/AppRecorder.h"
#include "app/model/FollowUpChain.h"
#include "app/model/WorkerHop.h"
#include "app/services/AppServices.h"
#include "core/jobs/SyncCoordinator.h"
#include "core/settings/Config.h"
#include "core/status/DetailText.h"
#include "core/status/JobProgress.h"
#include "core/status/LiveBalance.h"
#include "core/status/ProgressText.h"
#include "core/status/Snapshot.h"
#include "core/status/Warning.h"
#include "core/update/UpdateCoordinator.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// The application's one hold on the core: the job coordinator, the update
// coordinator, the configuration in force and the status snapshot, with
// what every area of the window shares of them: the running job and its
// progress, the message, the account's name and the live balance. The
// area models read and change these here; each core call that can wait
// goes through the session's worker hop (`WorkerHop`), a report's
// follow-up through its chain (`FollowUpChain`), and the session keeps the
// archive's scan for a while after its last use.
//
// Everything here lives on the main thread. A field signals only when an
// assignment stores a different value.
class CoreSession : public QObject {
  Q_OBJECT

public:
  // What the composition root made of the settings.
  struct Core {
    // None when the settings cannot be read; configError then says why.
    std::optional<Config> config;
    std::optional<std::string> configError;
    // Null without settings.
    std::unique_ptr<SyncCoordinator> coordinator;
    // Null when the running version or the update base does not parse.
    std::unique_ptr<UpdateCoordinator> updates;
  };

  struct Timing {
    WallClock clock = WallClock::system();
    // How long the status waits to refresh after a pass finished a recording.
    std::chrono::milliseconds progressRefreshDelay;
    // How long the archive's last scan is kept unused before it is let go.
    std::chrono::milliseconds scanReleaseDelay;
  };

  // One step of a report's follow-up, after the status was refreshed.
  using FollowUp = FollowUpChain::Step;

  // The kinds of job that run passes over the archive.
  inline static const std::set<JobKind> passJobs{
      JobKind::sync,         JobKind::fullCheck,         JobKind::transcription,    JobKind::retryFailed,
      JobKind::retranscribe, JobKind::renderTranscripts, JobKind::regenerateSummary};

  // The recorder reports to the core's coordinator: it goes before it.
  CoreSession(Core core, std::unique_ptr<AppRecorder> recorder, AppServices& services, Timing timing,
              QObject* parent = nullptr);
  // Waits for the session's worker threads.
  ~CoreSession() override;

  AppServices& services() { return services_; }
  AppRecorder& recorder() { return *recorder_; }
  const AppRecorder& recorder() const { return *recorder_; }
  SyncCoordinator* coordinator() { return coordinator_.get(); }
  const SyncCoordinator* coordinator() const { return coordinator_.get(); }
  UpdateCoordinator* updates() { return updates_.get(); }
  const WallClock& clock() const { return clock_; }

  const std::optional<std::string>& configError() const { return configError_; }
  const std::optional<Config>& config() const { return config_; }
  // Puts settings just written in force before the next refresh reads them.
  void setConfig(Config config);
  const std::optional<Snapshot>& snapshot() const { return snapshot_; }
  const std::vector<Warning>& warnings() const { return warnings_; }
  const std::optional<JobKind>& running() const { return running_; }
  const std::optional<JobProgress>& progress() const { return progress_; }
  const std::optional<JobProgress>& importProgress() const { return importProgress_; }
  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> message);
  // The Plaud account's name.
  const std::optional<std::string>& nickname() const { return nickname_; }
  void setNickname(std::optional<std::string> nickname);
  const std::optional<LiveBalance>& liveBalance() const { return liveBalance_; }
  bool balanceRefreshing() const { return balanceRefreshing_; }
  // A key change leaves the balance read with the old key behind.
  void forgetLiveBalance() { setLiveBalance(std::nullopt); }

  // The state of the tray mark.
  IconState iconState() const;
  bool isImporting() const { return importProgress_.has_value(); }
  // The progress text of a running pass job; none for other jobs.
  std::optional<ProgressText> passProgress() const;
  // A stop was asked for the running job.
  bool stopPending() const;
  // Why the action waits for the running job; none while no job runs.
  std::optional<std::string> busyExplanation(DetailText::Action action) const;

  // Rebuilds the configuration, the snapshot and the warnings from one
  // moment of the coordinator; `then` runs on the main thread afterwards.
  // Without a coordinator nothing changes. Refreshes asked before the
  // launch's first one wait for it.
  void refresh(std::function<void()> then = nullptr);
  // The launch's first refresh, once its recovery is done: it answers the
  // refreshes asked before it, then `then` runs.
  void refreshAtLaunch(std::function<void()> then);
  // Reads the transcription balance live, then refreshes the status; one
  // read at a time.
  void refreshBalance(std::function<void()> then = nullptr);

  // Without a coordinator does nothing. Clears the message and runs the
  // user's job off the main thread; `after` (when given) and then the
  // follow-up take its report on the main thread.
  void runUserJob(std::function<JobReport(SyncCoordinator&)> job,
                  std::function<void(const JobReport&)> after = nullptr);
  // Runs a short call of the coordinator that changes nothing here off the
  // main thread, without waiting for the workers: cancel, stop.
  void tellCoordinator(std::function<void(SyncCoordinator&)> call);
  // Follows a report up: its problem becomes the message, a login or logout
  // sets the account's name, its notifications are delivered when it posts
  // them, the status is refreshed, the steps the areas added run in the
  // order added; then reportFollowedUp and `then`.
  void finished(const JobReport& report, std::function<void()> then = nullptr);
  void addFollowUp(FollowUp step) { followUps_.add(std::move(step)); }

  // The archive's scan was used: it is kept for the release delay.
  void holdScan();
  // Lets the archive's scan go when it went unused for `unused`, else waits
  // out the rest of the delay.
  void releaseUnusedScan(std::chrono::milliseconds unused);

  // Runs `work` on a worker thread and `done` with its result on the main
  // thread. `done` runs in the context of the session: an area model that
  // calls here captures a guard of its own when it may go first.
  template <typename Work, typename Done> void offMain(Work work, Done done) {
    hop_.offMain(std::move(work), std::move(done));
  }
  // Waits for the calls running off the main thread; what they hand back
  // is dropped with the session.
  void waitForWorkers();
  // Gives every worker a call of its own: lets the tests hold the workers.
  void occupyWorkers(const std::function<void()>& call);

Q_SIGNALS:
  void configChanged();
  void snapshotChanged();
  void warningsChanged();
  void runningChanged();
  void progressChanged();
  void importProgressChanged();
  void messageChanged();
  void nicknameChanged();
  void liveBalanceChanged();
  void balanceRefreshingChanged();
  // The recorder started or ended a session.
  void recorderActiveChanged();
  // A refresh stored a configuration and a snapshot, changed or not.
  void statusTaken();
  // A pass moved from one recording to the next, having finished `done` of them.
  void passStepped(const velmora::PassProgress& step);
  // The pass just finished this recording.
  void recordingFinishedByPass(const QString& id);
  // A job report was followed up.
  void reportFollowedUp(const velmora::JobReport& report);

private:
  // Lets the views' tests put the session in the state they show.
  friend class CoreSessionProbe;

  void subscribeToCoordinator();
  void setRunning(std::optional<JobKind> kind);
  void setImportProgress(std::optional<JobProgress> progress);
  void takeProgress(std::optional<JobProgress> progress);
  void setLiveBalance(std::optional<LiveBalance> balance);
  void setBalanceRefreshing(bool refreshing);
  AppFacts appFacts() const;
  // The configuration and the snapshot are stored together, so that no
  // view sees one without the other.
  void takeStatus(Snapshot snapshot, Config config);

  AppServices& services_;
  std::unique_ptr<SyncCoordinator> coordinator_;
  std::unique_ptr<UpdateCoordinator> updates_;
  std::unique_ptr<AppRecorder> recorder_;
  WallClock clock_;
  std::optional<std::string> configError_;

  std::optional<Config> config_;
  std::optional<Snapshot> snapshot_;
  std::vector<Warning> warnings_;
  std::optional<JobKind> running_;
  std::optional<JobProgress> progress_;
  std::optional<JobProgress> importProgress_;
  std::optional<std::string> message_;
  std::optional<std::string> nickname_;
  std::optional<LiveBalance> liveBalance_;
  bool balanceRefreshing_ = false;
  // The follow-ups of refreshes asked before the launch's first one; none
  // once that one has begun.
  std::optional<std::vector<std::function<void()>>> refreshesBeforeLaunch_ =
      std::vector<std::function<void()>>{};
  FollowUpChain followUps_;

  // The status follows a pass: its counts after the recordings the pass
  // finished, at most once per delay.
  QTimer progressRefresh_;
  QTimer scanRelease_;
  std::chrono::milliseconds scanReleaseDelay_;

  // Last but the subscriptions: its destruction waits for the workers while
  // everything they report to still exists.
  WorkerHop hop_;
  BufferedStream<std::optional<JobKind>>::Subscription runningJobs_;
  BufferedStream<std::optional<JobProgress>>::Subscription progressUpdates_;
  BufferedStream<std::optional<JobProgress>>::Subscription importUpdates_;
  BufferedStream<JobReport>::Subscription followUpReports_;
};

} // namespace velmora
