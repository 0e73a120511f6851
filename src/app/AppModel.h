#pragma once

#include "app/AppRecorder.h"
#include "app/AppServices.h"
#include "app/IconState.h"
#include "core/foundation/JobProgress.h"
#include "core/foundation/NotificationResponse.h"
#include "core/jobs/SyncCoordinator.h"
#include "core/settings/Config.h"
#include "core/settings/Environment.h"
#include "core/speech/SpeechModelDownloader.h"
#include "core/status/ProgressText.h"
#include "core/status/Warning.h"
#include "core/update/UpdateCoordinator.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <type_traits>
#include <vector>

namespace velmora {

// The one model the views read and call. It owns the services, the job
// coordinator, the update coordinator and the recorder, mirrors what they
// report into its fields and turns the scheduler's fires and the user's
// answers to notifications into jobs.
//
// Everything here lives on the main thread. A field signals only when an
// assignment stores a different value. Every core call that can wait runs
// on a worker thread of the model; its result hops back with a queued call.
class AppModel : public QObject {
  Q_OBJECT

public:
  // Makes the recorder, given the coordinator (null without one) and the
  // way to deliver its notifications.
  using RecorderFactory =
      std::function<std::unique_ptr<AppRecorder>(SyncCoordinator* coordinator, AppRecorder::Notify notify)>;

  struct Dependencies {
    Environment environment;
    AppServices::Platform platform;
    RecorderFactory makeRecorder;
    // How long the recordings list waits to reload after a pass finished a recording.
    std::chrono::milliseconds progressReloadDelay = defaultProgressReloadDelay;
    // Where speech models are downloaded from.
    std::string modelHub = std::string(SpeechModelDownloader::defaultHub);
  };

  static constexpr std::chrono::milliseconds defaultProgressReloadDelay{1500};
  // The kinds of job that run passes over the archive.
  inline static const std::set<JobKind> passJobs{
      JobKind::sync,         JobKind::fullCheck,         JobKind::transcription,    JobKind::retryFailed,
      JobKind::retranscribe, JobKind::renderTranscripts, JobKind::regenerateSummary};

  // Never fails: settings that cannot be read leave the model without a
  // coordinator and with configError() set. The start routine begins once
  // the main thread is free.
  explicit AppModel(Dependencies dependencies, QObject* parent = nullptr);
  // Waits for the model's worker threads.
  ~AppModel() override;

  AppServices& services() { return *services_; }
  // Null when the settings could not be read at launch.
  SyncCoordinator* coordinator() { return coordinator_.get(); }
  // Null when the running version or the update base does not parse.
  UpdateCoordinator* updates() { return updates_.get(); }
  AppRecorder& recorder() { return *recorder_; }
  const std::optional<std::string>& configError() const { return configError_; }

  const std::optional<Config>& config() const { return config_; }
  const std::vector<Warning>& warnings() const { return warnings_; }
  const std::optional<JobKind>& running() const { return running_; }
  const std::optional<JobProgress>& progress() const { return progress_; }
  const std::optional<JobProgress>& importProgress() const { return importProgress_; }
  // The Plaud account's name.
  const std::optional<std::string>& nickname() const { return nickname_; }
  const std::optional<UpdateStatus>& updateStatus() const { return updateStatus_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::optional<std::string>& openRecordingID() const { return openRecordingID_; }
  bool recordingsVisible() const { return recordingsVisible_; }

  void setMessage(std::optional<std::string> message);
  void setOpenRecordingID(std::optional<std::string> id);
  // The recordings pane sets this while it is on screen.
  void setRecordingsVisible(bool visible) { recordingsVisible_ = visible; }

  // The state of the tray mark.
  IconState iconState() const;
  bool isImporting() const { return importProgress_.has_value(); }
  // The progress text of a running pass job; none for other jobs.
  std::optional<ProgressText> passProgress() const;
  // A stop was asked for the running job.
  bool stopPending() const;

  // The step the list reload was last scheduled for, and whether one waits.
  const std::optional<PassProgress>& reloadedFor() const { return reloadedFor_; }
  bool reloadWaiting() const { return progressReload_.isActive(); }

  // Operations by area; each area keeps to its block.
  // Job reports and refresh.

  // Jobs, imports and the recordings list.

  // Keys, settings and model lists.

  // Recording detail.

  // Speech model, diagnostics, updates and window.
  const std::optional<SpeechModelStatus>& speechModel() const { return speechModel_; }
  const std::optional<SpeechModelDownload>& speechDownload() const { return speechDownload_; }
  bool speechDownloading() const { return speechDownloadStop_.has_value(); }
  const std::optional<std::string>& speechModelError() const { return speechModelError_; }
  const std::vector<DiagnosticCheck>& diagnostics() const { return diagnostics_; }
  bool diagnosticsRunning() const { return diagnosticsRunning_; }

  // Downloads the on-device speech model unless a download runs; progress
  // goes to speechDownload, a failure to speechModelError.
  Q_INVOKABLE void downloadSpeechModel(const QString& modelID);
  // The download's Cancel button; a cancelled download shows no error.
  Q_INVOKABLE void cancelSpeechDownload();
  Q_INVOKABLE void removeSpeechModels(const QString& modelID);
  // Runs every diagnostics check with the facts only the application knows.
  Q_INVOKABLE void runDiagnostics();
  // A check the user asked for: forced, and announced by no notification.
  Q_INVOKABLE void checkForUpdates();
  Q_INVOKABLE void openArchive();
  Q_INVOKABLE void openDownloadPage();
  Q_INVOKABLE void openNotificationSettings();
  // Puts the window's state back when the main window closes.
  Q_INVOKABLE void mainWindowClosed();

  // Opens a window of the application by its identifier; the shell installs
  // it once it can show windows, and a request made before is carried out then.
  void setOpenWindowAction(std::function<void(const std::string&)> action);
  // Shows the main window at the pane it shows.
  void showMainWindow();

  // Properties for the views.
  // Speech model, diagnostics, updates and window.
  Q_PROPERTY(QVariant speechModel READ speechModelValue NOTIFY speechModelChanged)
  Q_PROPERTY(QVariant speechDownload READ speechDownloadValue NOTIFY speechDownloadChanged)
  Q_PROPERTY(QString speechModelError READ speechModelErrorText NOTIFY speechModelErrorChanged)
  Q_PROPERTY(QVariantList diagnostics READ diagnosticsList NOTIFY diagnosticsChanged)
  Q_PROPERTY(bool diagnosticsRunning READ diagnosticsRunning NOTIFY diagnosticsRunningChanged)
  Q_PROPERTY(QVariant updateStatus READ updateStatusValue NOTIFY updateStatusChanged)
  Q_PROPERTY(QString recorderState READ recorderState NOTIFY recorderActiveChanged)
  Q_PROPERTY(QString recorderTime READ recorderTime NOTIFY recorderActiveChanged)
  QVariant speechModelValue() const;
  QVariant speechDownloadValue() const;
  QString speechModelErrorText() const;
  QVariantList diagnosticsList() const;
  QVariant updateStatusValue() const;
  // The case name of the recording session's phase.
  QString recorderState() const;
  // The elapsed recording time; empty while nothing records.
  QString recorderTime() const;

Q_SIGNALS:
  void runningChanged();
  void progressChanged();
  void importProgressChanged();
  void nicknameChanged();
  void updateStatusChanged();
  void messageChanged();
  void openRecordingIDChanged();
  // The recorder started or ended a session.
  void recorderActiveChanged();
  // The start routine has run.
  void started();
  // A pass finished recordings while the list was shown: reload it quietly.
  void recordingsReloadDue();
  // The pass just left the open recording: load its detail again.
  void detailReloadDue();
  // A job report was followed up.
  void reportFollowedUp(const velmora::JobReport& report);

  // Job reports and refresh.

  // Jobs, imports and the recordings list.

  // Keys, settings and model lists.

  // Recording detail.

  // Speech model, diagnostics, updates and window.
  void speechModelChanged();
  void speechDownloadChanged();
  void speechModelErrorChanged();
  void diagnosticsChanged();
  void diagnosticsRunningChanged();

  // Properties for the views.

private:
  void installCallbacks();
  void start();
  void subscribeToCoordinator();
  void startAfterRecovery();
  void refreshUpdateStatus(std::function<void()> then);

  void setRunning(std::optional<JobKind> kind);
  void setImportProgress(std::optional<JobProgress> progress);
  void setUpdateStatus(std::optional<UpdateStatus> status);
  void setNickname(std::optional<std::string> nickname);
  void takeProgress(std::optional<JobProgress> progress);
  void scheduleListReload(const PassProgress& step);
  void progressReloadFired();

  void scheduledSync();
  void scheduledUpdateCheck();
  void handle(const NotificationResponse& response);
  void recordingFinished(const JobReport& report);
  // Follows a report up: its problem becomes the message, a login or logout
  // sets the account's name, the notifications of a background job are
  // delivered.
  void finished(const JobReport& report);
  // Runs a user's job off the main thread, then follows its report up.
  void runUserJob(std::function<JobReport(SyncCoordinator&)> job);
  bool automaticUpdateChecks() const;

  // Job reports and refresh.

  // Jobs, imports and the recordings list.

  // Keys, settings and model lists.

  // Recording detail.

  // Speech model, diagnostics, updates and window.
  void setSpeechModel(std::optional<SpeechModelStatus> status);
  void setSpeechDownload(std::optional<SpeechModelDownload> download);
  void setSpeechModelError(std::optional<std::string> error);
  void setDiagnosticsRunning(bool running);
  // Reads the model's status again and refreshes the rest.
  void speechModelDone(const std::string& modelID);
  void speechDownloadProgressed(std::uint64_t generation, const SpeechModelDownload& download);
  void runDiagnosticsWith(std::optional<bool> notificationsAllowed);

  // Properties for the views.

  // Runs `work` on a worker thread and `done` with its result on the main thread.
  template <typename Work, typename Done> void offMain(Work work, Done done);

  std::unique_ptr<AppServices> services_;
  std::unique_ptr<SyncCoordinator> coordinator_;
  std::unique_ptr<UpdateCoordinator> updates_;
  std::unique_ptr<AppRecorder> recorder_;
  std::optional<std::string> configError_;

  std::optional<Config> config_;
  std::vector<Warning> warnings_;
  std::optional<JobKind> running_;
  std::optional<JobProgress> progress_;
  std::optional<JobProgress> importProgress_;
  std::optional<std::string> nickname_;
  std::optional<UpdateStatus> updateStatus_;
  std::optional<std::string> message_;
  std::optional<std::string> openRecordingID_;
  bool recordingsVisible_ = false;

  // Fields by area.
  // Job reports and refresh.

  // Jobs, imports and the recordings list.

  // Keys, settings and model lists.

  // Recording detail.

  // Speech model, diagnostics, updates and window.
  std::optional<SpeechModelStatus> speechModel_;
  std::optional<SpeechModelDownload> speechDownload_;
  // Present while a download runs; its Cancel.
  std::optional<std::stop_source> speechDownloadStop_;
  // Counts the downloads started: a progress report of an earlier one is dropped.
  std::uint64_t speechDownloadGeneration_ = 0;
  std::optional<std::string> speechModelError_;
  std::vector<DiagnosticCheck> diagnostics_;
  bool diagnosticsRunning_ = false;
  std::function<void(const std::string&)> openWindowAction_;
  bool openMainPending_ = false;

  // Properties for the views.

  QTimer progressReload_;
  std::optional<PassProgress> reloadedFor_;

  // Last but the subscriptions: its destruction waits for the workers while
  // everything they report to still exists.
  QThreadPool workers_;
  BufferedStream<std::optional<JobKind>>::Subscription runningJobs_;
  BufferedStream<std::optional<JobProgress>>::Subscription progressUpdates_;
  BufferedStream<std::optional<JobProgress>>::Subscription importUpdates_;
  BufferedStream<JobReport>::Subscription followUpReports_;
};

template <typename Work, typename Done> void AppModel::offMain(Work work, Done done) {
  // The pool is waited for before the model goes, so `this` outlives the
  // work; a queued call to a model being destroyed is dropped with it.
  workers_.start([this, work = std::move(work), done = std::move(done)]() mutable {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      work();
      QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
    } else {
      QMetaObject::invokeMethod(
          this, [done = std::move(done), result = work()]() mutable { done(std::move(result)); },
          Qt::QueuedConnection);
    }
  });
}

} // namespace velmora
