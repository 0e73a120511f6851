#pragma once

#include "app/AppRecorder.h"
#include "app/AppServices.h"
#include "app/IconState.h"
#include "app/ModelListKey.h"
#include "app/ModelListState.h"
#include "core/foundation/JobProgress.h"
#include "core/foundation/NotificationResponse.h"
#include "core/jobs/SyncCoordinator.h"
#include "core/settings/Config.h"
#include "core/settings/Environment.h"
#include "core/settings/SettingsDraft.h"
#include "core/status/LocalRecordingDetail.h"
#include "core/status/ProgressText.h"
#include "core/status/RecordingDetailError.h"
#include "core/status/Warning.h"
#include "core/update/UpdateCoordinator.h"

#include <QJSValue>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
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
  // The outcome of a settings change: none on success, else the sentence to show.
  using SaveDone = std::function<void(const std::optional<std::string>& error)>;

  // The four key jobs start only with a coordinator and while no job runs.
  void saveModelKey(ModelProvider provider, const std::string& key);
  void removeModelKey(ModelProvider provider);
  void saveStorageKey(const std::string& accessKeyID, const std::string& secretAccessKey);
  Q_INVOKABLE void removeStorageKey();
  // Shows the settings pane at the provider's key field, in editing state when asked.
  void openKeys(ModelProvider provider, bool edit);
  Q_INVOKABLE void openStorageKey(bool edit);
  // Loads a model list unless it is loaded or loading; `force` drops it first.
  void loadModels(const ModelListKey& key, bool force);
  // Checks and writes the settings and puts them in force. The library's
  // speaker names and the start-at-login choice have operations of their
  // own, so they are kept as they are stored when the save happens.
  void saveSettings(const Settings& settings, SaveDone done = {});
  // Switches the login item, then stores the choice in the settings.
  void setStartAtLogin(bool enabled, SaveDone done = {});

  const std::set<ModelProvider>& editingModelKeys() const { return editingModelKeys_; }
  void setEditingModelKeys(std::set<ModelProvider> providers);
  bool editingStorageKey() const { return editingStorageKey_; }
  void setEditingStorageKey(bool editing);
  const std::optional<ModelProvider>& keyFieldRequest() const { return keyFieldRequest_; }
  void setKeyFieldRequest(std::optional<ModelProvider> provider);
  bool storageKeyFieldRequest() const { return storageKeyFieldRequest_; }
  void setStorageKeyFieldRequest(bool requested);
  const std::optional<ModelProvider>& modelKeyJobProvider() const { return modelKeyJobProvider_; }
  const std::map<ModelListKey, ModelListState>& modelLists() const { return modelLists_; }
  const SettingsDraft& settingsDraft() const { return settingsDraft_; }
  void setSettingsDraft(SettingsDraft draft);

  // The same operations for the views: providers and capabilities by case
  // name; a callback from a view receives the error text, empty on success.
  Q_INVOKABLE void saveModelKey(const QString& provider, const QString& key);
  Q_INVOKABLE void removeModelKey(const QString& provider);
  Q_INVOKABLE void saveStorageKey(const QString& accessKeyID, const QString& secretAccessKey);
  Q_INVOKABLE void openKeys(const QString& provider, bool edit);
  Q_INVOKABLE void loadModels(const QString& provider, const QString& capability, bool force);
  // Saves the settings draft put onto the settings in force; a draft that
  // lacks a field answers with that field's sentence and saves nothing.
  Q_INVOKABLE void saveSettings(const QJSValue& done);
  Q_INVOKABLE void setStartAtLogin(bool enabled, const QJSValue& done);

  // Recording detail.
  // Opens a recording in the detail view and reads its detail.
  void openRecording(const std::string& id);
  Q_INVOKABLE void openRecording(const QString& id);
  // Reads the open recording's detail off the main thread; only the read
  // started last for the open recording counts. `then` runs when it ended.
  void loadDetail(std::function<void()> then);
  Q_INVOKABLE void loadDetail();
  // Back to the list: the player stops and a read in flight is dropped.
  Q_INVOKABLE void closeDetail();
  // Saves a correction of the open recording while no job runs; `saved`
  // runs when it was saved.
  void edit(const RecordingChange& change, std::function<void()> saved = {});
  // `change`: {"title"}, {"speakerID", "name"} or {"lower", "upper", "text"}
  // for the turn that covers those base turns.
  Q_INVOKABLE void edit(const QVariantMap& change, const QJSValue& saved);
  // None when a summary can be asked for; also none before the first snapshot.
  std::optional<std::string> summaryUnavailableReason() const;
  bool canAskForSummary() const;
  Q_INVOKABLE void regenerateSummary();
  // Names a library speaker in every recording, at once even while a job
  // runs, then reads the open detail again.
  void nameLibrarySpeaker(const std::string& id, const std::string& name, SaveDone done = {});
  Q_INVOKABLE void nameLibrarySpeaker(const QString& id, const QString& name, const QJSValue& done);

  const std::optional<LocalRecordingDetail>& detail() const { return detail_; }
  const std::optional<std::string>& detailError() const { return detailError_; }

  // Speech model, diagnostics, updates and window.

  // Properties for the views.
  // Keys, settings and model lists.
  Q_PROPERTY(QStringList editingModelKeys READ editingModelKeyNames WRITE setEditingModelKeyNames NOTIFY
                 editingModelKeysChanged)
  Q_PROPERTY(bool editingStorageKey READ editingStorageKey WRITE setEditingStorageKey NOTIFY
                 editingStorageKeyChanged)
  Q_PROPERTY(bool storageKeyFieldRequest READ storageKeyFieldRequest WRITE setStorageKeyFieldRequest NOTIFY
                 storageKeyFieldRequestChanged)
  Q_PROPERTY(QString keyFieldRequest READ keyFieldRequestName WRITE setKeyFieldRequestName NOTIFY
                 keyFieldRequestChanged)
  Q_PROPERTY(QString modelKeyJobProvider READ modelKeyJobProviderName NOTIFY modelKeyJobProviderChanged)
  // Keyed by ModelListKey::text(), each as ModelListState::toVariant() gives it.
  Q_PROPERTY(QVariantMap modelLists READ modelListsForViews NOTIFY modelListsChanged)
  Q_PROPERTY(QVariantMap settingsDraft READ settingsDraftForViews WRITE setSettingsDraftFromViews NOTIFY
                 settingsDraftChanged)
  // Recording detail.
  Q_PROPERTY(QString openRecordingID READ openRecordingIDForViews NOTIFY openRecordingIDChanged)
  Q_PROPERTY(QVariantMap detail READ detailForViews NOTIFY detailChanged)
  Q_PROPERTY(QString detailError READ detailErrorForViews NOTIFY detailErrorChanged)
  Q_PROPERTY(QString summaryUnavailableReason READ summaryUnavailableReasonForViews NOTIFY
                 summaryAvailabilityChanged)
  Q_PROPERTY(bool canAskForSummary READ canAskForSummary NOTIFY summaryAvailabilityChanged)

  QStringList editingModelKeyNames() const;
  void setEditingModelKeyNames(const QStringList& providers);
  QString keyFieldRequestName() const;
  void setKeyFieldRequestName(const QString& provider);
  QString modelKeyJobProviderName() const;
  QVariantMap modelListsForViews() const;
  QVariantMap settingsDraftForViews() const;
  void setSettingsDraftFromViews(const QVariantMap& draft);
  QString openRecordingIDForViews() const;
  QVariantMap detailForViews() const;
  QString detailErrorForViews() const;
  QString summaryUnavailableReasonForViews() const;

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
  void editingModelKeysChanged();
  void editingStorageKeyChanged();
  void storageKeyFieldRequestChanged();
  void keyFieldRequestChanged();
  void modelKeyJobProviderChanged();
  void modelListsChanged();
  void settingsDraftChanged();

  // Recording detail.
  void detailChanged();
  void detailErrorChanged();
  // The configuration, the snapshot or the running job changed.
  void summaryAvailabilityChanged();

  // Speech model, diagnostics, updates and window.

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
  using Job = std::function<JobReport(SyncCoordinator&)>;
  using AfterJob = std::function<void(const JobReport&)>;
  // The configurations around one write of the settings.
  struct SettingsWrite {
    Config before;
    Config after;
  };

  // A view's callback, handed the error text, empty on success.
  static SaveDone viewCallback(QJSValue callback);
  bool keyJobsAllowed() const;
  void setModelKeyJobProvider(std::optional<ModelProvider> provider);
  void stopEditingModelKey(ModelProvider provider);
  void setModelList(const ModelListKey& key, ModelListState state);
  void modelsListed(const ModelListKey& key, std::int64_t generation, ModelListState state);
  void dropModelList(const ModelListKey& key);
  // Drops the provider's lists that are there, text before speech.
  void dropModelLists(ModelProvider provider);
  // A provider the snapshot no longer counts as ready leaves editing and loses its lists.
  void forgetProvidersNotReady(const Snapshot& snapshot);
  void balanceKeyChanged(bool read);
  // Reads the stored settings, changes them and saves them, one write at a
  // time, so that no change is lost to another save in flight.
  void writeSettings(std::function<Settings(const Settings& stored)> change, SaveDone done);
  void settingsWritten(const SettingsWrite& write, SaveDone done);
  void reloadInvalidatedLists(const std::set<ModelProvider>& providers);

  // Links to the job follow-up, the status refresh, the live balance and
  // the main window, which belong to other areas of the model.
  void runJob(Job job, AfterJob after);
  void refreshThen(std::function<void()> then);
  const Snapshot* currentSnapshot() const;
  void adoptConfig(Config config);
  void renderTranscriptsAfterSave();
  void openSettingsPane();
  void clearLiveBalance();
  void refreshBalanceSoon();

  // Recording detail.
  void setDetail(std::optional<LocalRecordingDetail> detail);
  void setDetailError(std::optional<std::string> error);
  void detailRead(const std::string& id,
                  const std::variant<LocalRecordingDetail, RecordingDetailError>& outcome);
  // Lets the player follow the media of the open recording.
  void follow(const std::optional<std::filesystem::path>& media);

  // Speech model, diagnostics, updates and window.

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
  std::set<ModelProvider> editingModelKeys_;
  bool editingStorageKey_ = false;
  bool storageKeyFieldRequest_ = false;
  std::optional<ModelProvider> keyFieldRequest_;
  std::optional<ModelProvider> modelKeyJobProvider_;
  std::map<ModelListKey, ModelListState> modelLists_;
  // Raised by each load and drop of a key; a load's answer counts only while it is unchanged.
  std::map<ModelListKey, std::int64_t> modelListGeneration_;
  SettingsDraft settingsDraft_;
  // Held on a worker across one read and write of the settings.
  std::mutex settingsWrite_;
  std::optional<Snapshot> snapshotOfRefresh_;

  // Recording detail.
  std::optional<LocalRecordingDetail> detail_;
  std::optional<std::string> detailError_;
  // Raised by each detail read and each close; a read counts only while it is unchanged.
  std::int64_t detailGeneration_ = 0;

  // Speech model, diagnostics, updates and window.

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
