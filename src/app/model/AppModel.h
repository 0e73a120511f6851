#pragma once

#include "app/model/AppRecorder.h"
#include "app/model/CoreSession.h"
#include "app/model/IconState.h"
#include "app/model/MainPane.h"
#include "app/model/ModelListKey.h"
#include "app/model/ModelListState.h"
#include "app/model/QtValues.h"
#include "app/model/RecordingListModel.h"
#include "app/model/StatusModel.h"
#include "app/model/WarningListModel.h"
#include "app/services/AppServices.h"
#include "app/window/UpdatesModel.h"
#include "core/foundation/JobProgress.h"
#include "core/foundation/NotificationResponse.h"
#include "core/jobs/SyncCoordinator.h"
#include "core/settings/Config.h"
#include "core/settings/Environment.h"
#include "core/settings/SettingsDraft.h"
#include "core/speech/SpeechModelDownloader.h"
#include "core/status/DetailText.h"
#include "core/status/LiveBalance.h"
#include "core/status/LocalRecordingDetail.h"
#include "core/status/ProgressText.h"
#include "core/status/RecordingDetailError.h"
#include "core/status/RecordingRow.h"
#include "core/status/RetranscribeEstimate.h"
#include "core/status/Snapshot.h"
#include "core/status/Warning.h"
#include "core/update/UpdateCoordinator.h"

#include <QDateTime>
#include <QJSValue>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace velmora {

// The model the views read and call, over the session: it turns the
// scheduler's fires and the user's answers to notifications into jobs and
// holds what the areas of the window read beyond the shared status.
//
// Everything here lives on the main thread. A field signals only when an
// assignment stores a different value.
class AppModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")

public:
  // What the user is asked to pick when importing audio.
  struct AudioChoice {
    // Lower-case extensions without the dot, in ascending order.
    std::vector<std::string> extensions;
    std::string prompt;
    std::string message;
  };
  // Shows the choice and returns the files picked; empty when the user
  // cancelled or picked nothing.
  using AudioChooser = std::function<std::vector<std::filesystem::path>(const AudioChoice& choice)>;
  // Shows a folder chooser that opens in `current` and returns the folder
  // picked; none when the user cancelled.
  using FolderChooser =
      std::function<std::optional<std::filesystem::path>(const std::filesystem::path& current)>;

  static constexpr std::chrono::milliseconds defaultProgressReloadDelay{1500};

  struct Options {
    // How long the recordings list waits to reload after a pass finished a recording.
    std::chrono::milliseconds progressReloadDelay = defaultProgressReloadDelay;
    // Lets the user pick audio files to import; none leaves nothing to pick.
    AudioChooser chooseAudio = nullptr;
    // Lets the user pick the archive folder; none leaves nothing to pick.
    FolderChooser chooseFolder = nullptr;
  };

  // The start routine begins once the main thread is free.
  AppModel(CoreSession& session, StatusModel& status, UpdatesModel& updates, Options options,
           QObject* parent = nullptr);
  ~AppModel() override;

  CoreSession& session() { return session_; }
  AppServices& services() { return session_.services(); }
  SyncCoordinator* coordinator() { return session_.coordinator(); }
  UpdateCoordinator* updates() { return session_.updates(); }
  AppRecorder& recorder() { return session_.recorder(); }
  const std::optional<std::string>& configError() const { return session_.configError(); }

  const std::optional<Config>& config() const { return session_.config(); }
  const std::vector<Warning>& warnings() const { return session_.warnings(); }
  const std::optional<JobKind>& running() const { return session_.running(); }
  const std::optional<JobProgress>& progress() const { return session_.progress(); }
  const std::optional<JobProgress>& importProgress() const { return session_.importProgress(); }
  const std::optional<std::string>& nickname() const { return session_.nickname(); }
  const std::optional<std::string>& message() const { return session_.message(); }
  const std::optional<std::string>& openRecordingID() const { return openRecordingID_; }
  bool recordingsVisible() const { return recordingsVisible_; }

  void setMessage(std::optional<std::string> message) { session_.setMessage(std::move(message)); }
  void setOpenRecordingID(std::optional<std::string> id);
  // The recordings pane sets this while it is on screen.
  void setRecordingsVisible(bool visible) { recordingsVisible_ = visible; }

  IconState iconState() const { return session_.iconState(); }
  bool isImporting() const { return session_.isImporting(); }
  std::optional<ProgressText> passProgress() const { return session_.passProgress(); }
  bool stopPending() const { return session_.stopPending(); }

  // The step the list reload was last scheduled for, and whether one waits.
  const std::optional<PassProgress>& reloadedFor() const { return reloadedFor_; }
  bool reloadWaiting() const { return progressReload_.isActive(); }

  // Operations by area; each area keeps to its block.
  // Job reports and refresh.
  const std::optional<Snapshot>& snapshot() const { return session_.snapshot(); }
  // The note after transcribing recordings again.
  const std::optional<std::string>& retranscribeNote() const { return retranscribeNote_; }
  void refresh(std::function<void()> then) { session_.refresh(std::move(then)); }
  Q_INVOKABLE void refresh() { session_.refresh(); }

  // Jobs, imports and the recordings list.
  bool openMainPending() const { return openMainPending_; }
  void setOpenMainPending(bool pending) { openMainPending_ = pending; }

  Q_INVOKABLE void syncNow() { status_.syncNow(); }
  Q_INVOKABLE void fullCheck() { status_.fullCheck(); }
  Q_INVOKABLE void retryFailed() { status_.retryFailed(); }
  // Refused with the reason in `message` when transcribing again cannot start.
  Q_INVOKABLE void retranscribe(const QStringList& ids);
  Q_INVOKABLE void cancelRetranscribe();
  // Takes the recordings out of the retranscription queue.
  Q_INVOKABLE void unqueue(const QStringList& ids);
  // Moves the recordings to the Trash; refused while any job runs.
  Q_INVOKABLE void deleteRecordings(const QStringList& ids);
  Q_INVOKABLE void logIn() { status_.logIn(); }
  Q_INVOKABLE void logOut() { status_.logOut(); }
  // Lets the user pick audio files and imports them; false when nothing was chosen.
  Q_INVOKABLE bool chooseAudioToImport();
  void importAudio(const std::vector<std::filesystem::path>& files);
  Q_INVOKABLE void importAudio(const QList<QUrl>& files);
  Q_INVOKABLE void cancelImport();
  // Each only for the running job of that kind; kinds by name ("sync", ...).
  void cancelJob(JobKind kind) { status_.cancelJob(kind); }
  Q_INVOKABLE void cancelJob(const QString& kind) { status_.cancelJob(kind); }
  void stopJob(JobKind kind) { status_.stopJob(kind); }
  Q_INVOKABLE void stopJob(const QString& kind) { status_.stopJob(kind); }
  void refreshBalance(std::function<void()> then) { session_.refreshBalance(std::move(then)); }
  Q_INVOKABLE void refreshBalance() { session_.refreshBalance(); }
  // Brings the main window forward, at `pane` when one is given.
  void openMain(std::optional<MainPane> pane);
  // A pane by its case name; empty keeps the pane shown.
  Q_INVOKABLE void openMain(const QString& pane = {});
  // Scans the archive off the main thread; only the latest load keeps its
  // rows. A quiet load does not show the loading state.
  void loadRecordings(bool quiet, std::function<void()> then);
  Q_INVOKABLE void loadRecordings(bool quiet = false) { loadRecordings(quiet, nullptr); }
  // The list shows the row of this recording: its speakers are read off the
  // main thread, once for each load of the list, and the row updated.
  void wantSpeakers(const std::string& id);
  // Whether the row's speakers were read, or asked for, since the list was loaded.
  bool speakersAsked(const std::string& id) const { return speakersAsked_.contains(id); }
  // Reads the speakers of every row not asked for yet, then calls `then`.
  void readAllSpeakers(std::function<void()> then);
  // Writes the transcripts again after the speaker names changed.
  Q_INVOKABLE void renderTranscripts();

  // Why transcribing again cannot start now; none when it can.
  std::optional<std::string> retranscribeUnavailableReason() const;
  // The count, the hours and the cost of transcribing the listed recordings again.
  Q_INVOKABLE QString retranscribeSummary(const QStringList& ids) const;
  std::string retranscribeSummary(const std::vector<std::uint64_t>& durationsMs) const;
  // The same for durations in milliseconds.
  Q_INVOKABLE QString retranscribeSummaryOfDurations(const QVariantList& durationsMs) const;
  RetranscribeEstimate retranscribeEstimate(const std::vector<std::uint64_t>& durationsMs) const;
  std::optional<std::string> busyExplanation(DetailText::Action action) const {
    return session_.busyExplanation(action);
  }
  Q_INVOKABLE QString busyExplanation(const QString& action) const { return status_.busyExplanation(action); }
  // What became of the recordings given to a retranscription, from the list's rows.
  static std::optional<std::string> note(const std::vector<std::string>& ids,
                                         const std::vector<RecordingRow>& rows);

  const std::optional<std::string>& importNote() const { return importNote_; }
  const std::optional<LiveBalance>& liveBalance() const { return session_.liveBalance(); }
  bool balanceRefreshing() const { return session_.balanceRefreshing(); }
  MainPane pane() const { return pane_; }
  void setPane(MainPane pane);
  const std::vector<RecordingRow>& recordings() const { return recordings_->rows(); }
  bool recordingsLoading() const { return recordingsLoading_; }
  // When the last load that was kept began.
  const std::optional<Timestamp>& recordingsLoadedAt() const { return recordingsLoadedAt_; }
  bool recordingsUnreadable() const { return recordingsUnreadable_; }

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
  // Why the last save of a key was refused, by the row it was typed in: a
  // provider's raw value, or "storage" for the storage access key. A row
  // without a refusal is absent.
  QVariantMap keyRefusals() const;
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
  // started last for the open recording counts. `then` runs once the detail
  // shows that read or a later one, or the detail closed.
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
  const std::optional<SpeechModelStatus>& speechModel() const { return speechModel_; }
  const std::optional<SpeechModelDownload>& speechDownload() const { return speechDownload_; }
  bool speechDownloading() const { return speechDownloadStop_.has_value(); }
  const std::optional<std::string>& speechModelError() const { return speechModelError_; }

  // Downloads the on-device speech model unless a download runs; progress
  // goes to speechDownload, a failure to speechModelError.
  Q_INVOKABLE void downloadSpeechModel(const QString& modelID);
  // The download's Cancel button; a cancelled download shows no error.
  Q_INVOKABLE void cancelSpeechDownload();
  Q_INVOKABLE void removeSpeechModels(const QString& modelID);
  // Puts the window's state back when the main window closes.
  Q_INVOKABLE void mainWindowClosed();

  // Opens a window of the application by its identifier; the shell installs
  // it once it can show windows, and a request made before is carried out then.
  void setOpenWindowAction(std::function<void(const std::string&)> action);
  // Shows the main window at the pane it shows.
  void showMainWindow();

  // Properties for the views.
  // - job reports, jobs, imports and the recordings list: texts are empty
  //   and maps empty when the value is absent; enumerations by case name.
  Q_PROPERTY(QString running READ runningName NOTIFY runningChanged)
  Q_PROPERTY(QVariantMap progress READ progressText NOTIFY progressChanged)
  Q_PROPERTY(QVariantMap importProgress READ importProgressText NOTIFY importProgressChanged)
  Q_PROPERTY(QVariantMap passProgress READ passProgressText NOTIFY passProgressChanged)
  Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)
  Q_PROPERTY(bool stopPending READ stopPending NOTIFY stopPendingChanged)
  Q_PROPERTY(QString iconState READ iconStateName NOTIFY iconStateChanged)
  Q_PROPERTY(QString nickname READ nicknameText NOTIFY nicknameChanged)
  Q_PROPERTY(QString message READ messageText WRITE setMessageText NOTIFY messageChanged)
  Q_PROPERTY(QAbstractListModel* warnings READ warningList CONSTANT)
  Q_PROPERTY(QString retranscribeNote READ retranscribeNoteText NOTIFY retranscribeNoteChanged)
  Q_PROPERTY(QString retranscribeUnavailableReason READ retranscribeUnavailableReasonText NOTIFY
                 retranscribeUnavailableReasonChanged)
  Q_PROPERTY(QString importNote READ importNoteText NOTIFY importNoteChanged)
  Q_PROPERTY(QVariantMap liveBalance READ liveBalanceValues NOTIFY liveBalanceChanged)
  Q_PROPERTY(bool balanceRefreshing READ balanceRefreshing NOTIFY balanceRefreshingChanged)
  Q_PROPERTY(QString pane READ paneName WRITE setPaneName NOTIFY paneChanged)
  Q_PROPERTY(QAbstractListModel* recordings READ recordingList CONSTANT)
  Q_PROPERTY(bool recordingsLoading READ recordingsLoading NOTIFY recordingsLoadingChanged)
  Q_PROPERTY(QDateTime recordingsLoadedAt READ recordingsLoadedAtTime NOTIFY recordingsLoadedAtChanged)
  Q_PROPERTY(bool recordingsUnreadable READ recordingsUnreadable NOTIFY recordingsUnreadableChanged)
  // Written by the recordings pane only; no view watches it.
  Q_PROPERTY(bool recordingsVisible READ recordingsVisible WRITE setRecordingsVisible)

  QString runningName() const { return status_.running(); }
  QVariantMap progressText() const { return status_.progress(); }
  QVariantMap importProgressText() const { return status_.importProgress(); }
  QVariantMap passProgressText() const { return status_.passProgress(); }
  QString iconStateName() const { return status_.iconState(); }
  QString nicknameText() const { return status_.nickname(); }
  QString messageText() const { return status_.message(); }
  void setMessageText(const QString& message) { status_.setMessage(message); }
  QAbstractListModel* warningList() const { return status_.warnings(); }
  QString retranscribeNoteText() const;
  QString retranscribeUnavailableReasonText() const { return derived_.retranscribeUnavailableReason; }
  QString importNoteText() const;
  // hours, remainingCredits, creditsPerMinute, creditsUsed, creditsLimit, checkedAt.
  QVariantMap liveBalanceValues() const { return status_.liveBalance(); }
  QString paneName() const;
  // Any text but a pane's case name is ignored.
  void setPaneName(const QString& pane);
  QAbstractListModel* recordingList() const { return recordings_; }
  QDateTime recordingsLoadedAtTime() const;
  // Keys, settings and model lists.
  Q_PROPERTY(QStringList editingModelKeys READ editingModelKeyNames WRITE setEditingModelKeyNames NOTIFY
                 editingModelKeysChanged)
  Q_PROPERTY(bool editingStorageKey READ editingStorageKey WRITE setEditingStorageKey NOTIFY
                 editingStorageKeyChanged)
  Q_PROPERTY(QVariantMap keyRefusals READ keyRefusals NOTIFY keyRefusalsChanged)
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
  // Speech model, diagnostics, updates and window.
  Q_PROPERTY(QVariant speechModel READ speechModelValue NOTIFY speechModelChanged)
  Q_PROPERTY(QVariant speechDownload READ speechDownloadValue NOTIFY speechDownloadChanged)
  Q_PROPERTY(QString speechModelError READ speechModelErrorText NOTIFY speechModelErrorChanged)
  QVariant speechModelValue() const;
  QVariant speechDownloadValue() const;
  QString speechModelErrorText() const;

  // Overview pane: the configuration, the settings error, whether a job
  // coordinator exists and the status snapshot, as StatusVariant gives them;
  // config and snapshot are null while absent.
  Q_PROPERTY(QString configError READ configErrorText CONSTANT)
  Q_PROPERTY(QVariant config READ configValue NOTIFY configChanged)
  Q_PROPERTY(bool coordinator READ hasCoordinator CONSTANT)
  Q_PROPERTY(QVariant snapshot READ snapshotValue NOTIFY snapshotChanged)
  QString configErrorText() const { return status_.configError(); }
  QVariant configValue() const { return status_.config(); }
  bool hasCoordinator() const { return status_.hasCoordinator(); }
  QVariant snapshotValue() const { return status_.snapshot(); }

  // Main window.
  // The application's services (AppServices), for the developer tools and the login item.
  Q_PROPERTY(QObject* services READ servicesObject CONSTANT)
  QObject* servicesObject() const { return &session_.services(); }

  // Settings pane: what its rows read besides the draft and the snapshot, and its operations.
  Q_PROPERTY(QString version READ versionText CONSTANT)
  // The speech model's status line for the running download; empty without a status.
  Q_PROPERTY(QString speechModelLine READ speechModelLineText NOTIFY speechDownloadChanged)
  Q_PROPERTY(QString speechModelFirstRunNote READ speechModelFirstRunNote CONSTANT)
  // Case names of the providers that take a key, in case order.
  Q_PROPERTY(QStringList keyedProviders READ keyedProviders CONSTANT)

  static QString versionText();
  QString speechModelLineText() const;
  static QString speechModelFirstRunNote();
  static QStringList keyedProviders();
  // A provider's display name by case name; empty for any other text.
  Q_INVOKABLE static QString providerName(const QString& provider);
  // Case names of the providers offering the capability ("text", "speech"), in case order.
  Q_INVOKABLE static QStringList providersOffering(const QString& capability);
  // {"provider", "model"}: the speech choice to start from for the provider; an
  // empty name gives no provider and no model.
  Q_INVOKABLE QVariantMap speechDraftFor(const QString& provider) const;
  // Sets one field of the draft by its path of names in the views' map
  // ("settings.storage.bucket", "speech"); a path the draft has not is ignored.
  Q_INVOKABLE void setDraftField(const QString& path, const QVariant& value);
  // Fills the draft from the settings in force; without them nothing changes.
  Q_INVOKABLE void loadSettingsDraft();
  // Puts the folder into the draft as archive folder: "" when it was taken,
  // the sentence when it lies in a protected place, undefined without settings.
  Q_INVOKABLE QVariant chooseArchiveFolder(const QUrl& folder);
  // Lets the user pick the archive folder, opening in the one in force, and
  // puts it into the draft as chooseArchiveFolder does; undefined also when
  // the user cancelled.
  Q_INVOKABLE QVariant pickArchiveFolder();
  // Reads the on-device model's status into speechModel; nothing without a coordinator.
  Q_INVOKABLE void readSpeechModel(const QString& modelID);

  // Recording detail view.
  // The application's one player, for the player bar, the picture and the turns.
  Q_PROPERTY(velmora::Player* player READ playerForViews CONSTANT)
  // Of the settings in force: whether a new title renames the folder, and
  // the case name of the summary model's provider (empty without one).
  Q_PROPERTY(bool renameFolders READ renameFolders NOTIFY configChanged)
  Q_PROPERTY(QString summaryProvider READ summaryProviderName NOTIFY configChanged)
  Player* playerForViews() { return &session_.services().player(); }
  bool renameFolders() const;
  QString summaryProviderName() const;
  // The state of the recording's row in the list as {text, tone}; empty
  // while the list has no row of that ID. Reads the list, the running job's
  // progress and the list's load time, which a view names to follow them.
  Q_INVOKABLE QVariantMap recordingStateLabel(const QString& id) const;

Q_SIGNALS:
  void runningChanged();
  void progressChanged();
  void importProgressChanged();
  void nicknameChanged();
  void messageChanged();
  void openRecordingIDChanged();
  // The start routine has run.
  void started();
  // A pass finished recordings while the list was shown: reload it quietly.
  void recordingsReloadDue();
  // The pass just left the open recording: load its detail again.
  void detailReloadDue();
  // A job report was followed up.
  void reportFollowedUp(const velmora::JobReport& report);

  // Job reports and refresh.
  void configChanged();
  void snapshotChanged();
  void warningsChanged();
  void retranscribeNoteChanged();

  // Jobs, imports and the recordings list.
  void importNoteChanged();
  void liveBalanceChanged();
  void balanceRefreshingChanged();
  void paneChanged();
  void recordingsChanged();
  // Rows whose speakers were read since.
  void recordingsUpdated(const QStringList& ids);
  // A load was kept, whether or not its rows differ: the rows shown read their speakers again.
  void recordingsLoaded();
  void recordingsLoadingChanged();
  void recordingsLoadedAtChanged();
  void recordingsUnreadableChanged();
  // An import's outcome was followed up.
  void importFollowedUp();

  // Keys, settings and model lists.
  void editingModelKeysChanged();
  void editingStorageKeyChanged();
  void keyRefusalsChanged();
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
  void speechModelChanged();
  void speechDownloadChanged();
  void speechModelErrorChanged();

  // Properties for the views.
  void passProgressChanged();
  void isImportingChanged();
  void stopPendingChanged();
  void iconStateChanged();
  void retranscribeUnavailableReasonChanged();

private:
  void installCallbacks();
  void start();
  void connectSession();
  void addFollowUps();
  void startAfterRecovery();
  void startWithStatus();

  void scheduleListReload(const PassProgress& step);
  void progressReloadFired();

  void scheduledSync();
  void scheduledUpdateCheck();
  void handle(const NotificationResponse& response);
  void recordingFinished(const JobReport& report);

  // Job reports and refresh.
  void setRetranscribeNote(std::optional<std::string> note);
  std::optional<std::string> retranscribeNoteAfter(const JobReport& report) const;

  // Jobs, imports and the recordings list.
  void setImportNote(std::optional<std::string> note);
  void forgetSeenImportNote();
  void setRecordingsLoading(bool loading);
  void setRecordingsLoadedAt(std::optional<Timestamp> at);
  void setRecordingsUnreadable(bool unreadable);
  void takeRecordings(std::optional<std::vector<RecordingRow>> rows, Timestamp loadedAt);
  void readSpeakers(std::vector<std::string> ids, std::function<void()> then);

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
  // The refusal of a key job's report for the row, or none when it passed.
  void noteKeyRefusal(std::string_view row, const JobReport& report);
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
  // Puts the folder into the draft as archive folder, unless it lies in a protected place.
  QVariant takeArchiveFolder(const std::filesystem::path& folder);
  void reloadInvalidatedLists(const std::set<ModelProvider>& providers);

  // Links to the job follow-up, the status refresh, the live balance and
  // the main window, which belong to other areas of the model.

  // Recording detail.
  void setDetail(std::optional<LocalRecordingDetail> detail);
  void setDetailError(std::optional<std::string> error);
  void detailRead(const std::string& id,
                  const std::variant<LocalRecordingDetail, RecordingDetailError>& outcome);
  // Runs what waits for the detail read.
  void detailWaitsEnded();
  // Lets the player follow the media of the open recording.
  void follow(const std::optional<std::filesystem::path>& media);

  // Speech model, diagnostics, updates and window.
  void setSpeechModel(std::optional<SpeechModelStatus> status);
  void setSpeechDownload(std::optional<SpeechModelDownload> download);
  void setSpeechModelError(std::optional<std::string> error);
  // Reads the model's status again and refreshes the rest.
  void speechModelDone(const std::string& modelID);
  void speechDownloadProgressed(std::uint64_t generation, const SpeechModelDownload& download);

  // Properties for the views.
  // Recomputes the values the views read that derive from other fields,
  // and signals those that changed.
  void updateDerived();
  void connectDerived();
  static QVariantMap progressValues(const std::optional<ProgressText>& text);

  // Runs `work` on a worker thread and `done` with its result on the main thread.
  template <typename Work, typename Done> void offMain(Work work, Done done);

  CoreSession& session_;
  StatusModel& status_;
  UpdatesModel& updatesModel_;
  std::optional<std::string> openRecordingID_;
  bool recordingsVisible_ = false;

  // Fields by area.
  // Job reports and refresh.
  std::optional<std::string> retranscribeNote_;

  // Jobs, imports and the recordings list.
  AudioChooser chooseAudio_;
  FolderChooser chooseFolder_;
  std::optional<std::string> importNote_;
  MainPane pane_ = MainPane::overview;
  RecordingListModel* recordings_;
  bool recordingsLoading_ = false;
  std::optional<Timestamp> recordingsLoadedAt_;
  bool recordingsUnreadable_ = false;
  // Raised at the start of each list load: a load keeps its rows only
  // while it is still the latest.
  std::uint64_t recordingsGeneration_ = 0;
  // The rows whose speakers were asked for since the last kept load, and
  // those of them still to be read.
  std::set<std::string> speakersAsked_;
  std::vector<std::string> speakersWanted_;
  // The recordings of the last request to transcribe again.
  std::vector<std::string> retranscribeIDs_;

  // Keys, settings and model lists.
  std::set<ModelProvider> editingModelKeys_;
  bool editingStorageKey_ = false;
  std::map<std::string, std::string> keyRefusals_;
  bool storageKeyFieldRequest_ = false;
  std::optional<ModelProvider> keyFieldRequest_;
  std::optional<ModelProvider> modelKeyJobProvider_;
  std::map<ModelListKey, ModelListState> modelLists_;
  // Raised by each load and drop of a key; a load's answer counts only while it is unchanged.
  std::map<ModelListKey, std::int64_t> modelListGeneration_;
  SettingsDraft settingsDraft_;
  // Held on a worker across one read and write of the settings.
  std::mutex settingsWrite_;

  // Recording detail.
  std::optional<LocalRecordingDetail> detail_;
  std::optional<std::string> detailError_;
  // Raised by each detail read and each close; a read counts only while it is unchanged.
  std::int64_t detailGeneration_ = 0;
  // Callers of loadDetail waiting for the detail to be read.
  std::vector<std::function<void()>> detailWaits_;

  // Speech model, diagnostics, updates and window.
  std::optional<SpeechModelStatus> speechModel_;
  std::optional<SpeechModelDownload> speechDownload_;
  // Present while a download runs; its Cancel.
  std::optional<std::stop_source> speechDownloadStop_;
  // Counts the downloads started: a progress report of an earlier one is dropped.
  std::uint64_t speechDownloadGeneration_ = 0;
  std::optional<std::string> speechModelError_;
  std::function<void(const std::string&)> openWindowAction_;
  bool openMainPending_ = false;

  // Properties for the views.
  struct Derived {
    QString retranscribeUnavailableReason;
  } derived_;

  QTimer progressReload_;
  std::optional<PassProgress> reloadedFor_;
};

} // namespace velmora
