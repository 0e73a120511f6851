#pragma once

#include "app/model/AppRecorder.h"
#include "app/model/CoreSession.h"
#include "app/model/IconState.h"
#include "app/model/MainPane.h"
#include "app/model/QtValues.h"
#include "app/model/RecorderView.h"
#include "app/model/RecordingListModel.h"
#include "app/model/StatusModel.h"
#include "app/model/WarningListModel.h"
#include "app/services/AppServices.h"
#include "app/window/settings/SettingsModel.h"
#include "core/jobs/SyncCoordinator.h"
#include "core/notifications/NotificationResponse.h"
#include "core/settings/Config.h"
#include "core/settings/Environment.h"
#include "core/settings/SettingsDraft.h"
#include "core/speech/SpeechModelDownloader.h"
#include "core/status/DetailText.h"
#include "core/status/JobProgress.h"
#include "core/status/LiveBalance.h"
#include "core/status/LocalRecordingDetail.h"
#include "core/status/MenuSummary.h"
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

  static constexpr std::chrono::milliseconds defaultProgressReloadDelay{1500};

  struct Options {
    // How long the recordings list waits to reload after a pass finished a recording.
    std::chrono::milliseconds progressReloadDelay = defaultProgressReloadDelay;
    // Lets the user pick audio files to import; none leaves nothing to pick.
    AudioChooser chooseAudio = nullptr;
  };

  // The start routine begins once the main thread is free.
  AppModel(CoreSession& session, StatusModel& status, SettingsModel& settings, Options options,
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
  const std::optional<UpdateStatus>& updateStatus() const { return updateStatus_; }
  const std::optional<std::string>& message() const { return session_.message(); }
  bool recordingsVisible() const { return recordingsVisible_; }

  void setMessage(std::optional<std::string> message) { session_.setMessage(std::move(message)); }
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
  // Reads the update status without checking; none without an update coordinator.
  void refreshUpdateStatus(std::function<void()> then);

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
  void startRecording(RecordingMode mode);
  // "audio", "screen" or "window"; any other text starts nothing.
  Q_INVOKABLE void startRecording(const QString& mode);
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
  using SaveDone = SettingsModel::SaveDone;
  // For the overview and the tray panel, which open the settings at a key.
  Q_INVOKABLE void openKeys(const QString& provider, bool edit) {
    edit ? settings_.editKey(provider) : settings_.showKey(provider);
  }
  Q_INVOKABLE void openStorageKey(bool edit) {
    edit ? settings_.editStorageKey() : settings_.showStorageKey();
  }
  Q_INVOKABLE static QString providerName(const QString& provider) {
    return SettingsModel::providerName(provider);
  }

  // Speech model, diagnostics, updates and window.
  const std::vector<DiagnosticCheck>& diagnostics() const { return diagnostics_; }
  bool diagnosticsRunning() const { return diagnosticsRunning_; }

  // Runs every diagnostics check with the facts only the application knows.
  Q_INVOKABLE void runDiagnostics();
  // A check the user asked for: forced, and announced by no notification.
  Q_INVOKABLE void checkForUpdates();
  Q_INVOKABLE void openArchive();
  Q_INVOKABLE void openDownloadPage();
  // The page new versions are downloaded from, as the build names it; none
  // when it names no web page.
  static std::optional<QUrl> downloadPage();
  Q_INVOKABLE void openNotificationSettings();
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
  Q_PROPERTY(QString keyFieldRequest READ keyFieldRequestName WRITE setKeyFieldRequestName NOTIFY
                 keyFieldRequestChanged)

  QString keyFieldRequestName() const { return settings_.keyFieldRequestName(); }
  void setKeyFieldRequestName(const QString& provider) { settings_.setKeyFieldRequestName(provider); }
  // Speech model, diagnostics, updates and window.
  Q_PROPERTY(QVariantList diagnostics READ diagnosticsList NOTIFY diagnosticsChanged)
  Q_PROPERTY(bool diagnosticsRunning READ diagnosticsRunning NOTIFY diagnosticsRunningChanged)
  Q_PROPERTY(QVariant updateStatus READ updateStatusValue NOTIFY updateStatusChanged)
  Q_PROPERTY(QString recorderState READ recorderState NOTIFY recorderActiveChanged)
  Q_PROPERTY(QString recorderTime READ recorderTime NOTIFY recorderActiveChanged)
  QVariantList diagnosticsList() const;
  QVariant updateStatusValue() const;
  // The case name of the recording session's phase.
  QString recorderState() const;
  // The elapsed recording time; empty while nothing records.
  QString recorderTime() const;
  // Tray panel, beside the overview's configuration and snapshot.
  // {state, headline, detail, progress: null or {headline, detail, fraction}}.
  Q_PROPERTY(QVariantMap menuSummary READ menuSummaryValue NOTIFY menuSummaryChanged)
  Q_PROPERTY(QObject* recorder READ recorderView CONSTANT)
  QVariantMap menuSummaryValue() const { return derived_.menuSummary; }
  QObject* recorderView() const { return recorderView_; }
  // Opens the desktop's settings of a capture permission by its case name
  // ("microphone", "systemAudio", "screen"); any other text does nothing.
  Q_INVOKABLE void openPrivacySettings(const QString& permission);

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

  // Settings pane: the update status line, its times told against the
  // status's own now; empty without a status.
  Q_PROPERTY(QString updateSummary READ updateSummaryText NOTIFY updateStatusChanged)
  QString updateSummaryText() const;

Q_SIGNALS:
  void runningChanged();
  void progressChanged();
  void importProgressChanged();
  void nicknameChanged();
  void updateStatusChanged();
  void messageChanged();
  // The recorder started or ended a session.
  void recorderActiveChanged();
  // The start routine has run.
  void started();
  // A pass finished recordings while the list was shown: reload it quietly.
  void recordingsReloadDue();
  // The main window closed: the areas put their state back.
  void windowClosed();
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
  void keyFieldRequestChanged();

  // Speech model, diagnostics, updates and window.
  void diagnosticsChanged();
  void diagnosticsRunningChanged();

  // Properties for the views.
  void passProgressChanged();
  void isImportingChanged();
  void stopPendingChanged();
  void iconStateChanged();
  void retranscribeUnavailableReasonChanged();
  // Tray panel.
  void menuSummaryChanged();

private:
  void installCallbacks();
  void start();
  void connectSession();
  void addFollowUps();
  void startAfterRecovery();
  void startWithStatus();

  void setUpdateStatus(std::optional<UpdateStatus> status);
  void scheduleListReload(const PassProgress& step);
  void progressReloadFired();

  void scheduledSync();
  void scheduledUpdateCheck();
  void handle(const NotificationResponse& response);
  void recordingFinished(const JobReport& report);
  bool automaticUpdateChecks() const;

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


  // Speech model, diagnostics, updates and window.
  void setDiagnosticsRunning(bool running);
  void diagnoseWithFreshFacts();

  // Properties for the views.
  // Recomputes the values the views read that derive from other fields,
  // and signals those that changed.
  void updateDerived();
  void connectDerived();
  static QVariantMap progressValues(const std::optional<ProgressText>& text);
  static QVariantMap menuSummaryValues(const MenuSummary& summary);

  // Runs `work` on a worker thread and `done` with its result on the main thread.
  template <typename Work, typename Done> void offMain(Work work, Done done);

  CoreSession& session_;
  StatusModel& status_;
  SettingsModel& settings_;
  std::optional<UpdateStatus> updateStatus_;
  bool recordingsVisible_ = false;

  // Fields by area.
  // Job reports and refresh.
  std::optional<std::string> retranscribeNote_;

  // Jobs, imports and the recordings list.
  AudioChooser chooseAudio_;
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


  // Speech model, diagnostics, updates and window.
  std::vector<DiagnosticCheck> diagnostics_;
  bool diagnosticsRunning_ = false;
  std::function<void(const std::string&)> openWindowAction_;
  bool openMainPending_ = false;

  // Properties for the views.
  RecorderView* recorderView_ = nullptr;
  struct Derived {
    QString retranscribeUnavailableReason;
    QVariantMap menuSummary;
  } derived_;

  QTimer progressReload_;
  std::optional<PassProgress> reloadedFor_;
};

} // namespace velmora
