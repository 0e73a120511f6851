#pragma once

#include "app/model/AppRecorder.h"
#include "app/model/CoreSession.h"
#include "app/model/IconState.h"
#include "app/model/MainPane.h"
#include "app/model/QtValues.h"
#include "app/model/RecordingListModel.h"
#include "app/model/StatusModel.h"
#include "app/model/WarningListModel.h"
#include "app/services/AppServices.h"
#include "app/window/MainWindowModel.h"
#include "app/window/RecordingsModel.h"
#include "app/window/UpdatesModel.h"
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
  // The start routine begins once the main thread is free.
  AppModel(CoreSession& session, StatusModel& status, MainWindowModel& window, SettingsModel& settings,
           RecordingsModel& recordings, UpdatesModel& updates, QObject* parent = nullptr);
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

  void setMessage(std::optional<std::string> message) { session_.setMessage(std::move(message)); }

  IconState iconState() const { return session_.iconState(); }
  bool isImporting() const { return session_.isImporting(); }
  std::optional<ProgressText> passProgress() const { return session_.passProgress(); }
  bool stopPending() const { return session_.stopPending(); }

  // Operations by area; each area keeps to its block.
  // Job reports and refresh.
  const std::optional<Snapshot>& snapshot() const { return session_.snapshot(); }
  void refresh(std::function<void()> then) { session_.refresh(std::move(then)); }
  Q_INVOKABLE void refresh() { session_.refresh(); }

  // Jobs, imports and the recordings list.
  Q_INVOKABLE void syncNow() { status_.syncNow(); }
  Q_INVOKABLE void fullCheck() { status_.fullCheck(); }
  Q_INVOKABLE void retryFailed() { status_.retryFailed(); }
  Q_INVOKABLE void logIn() { status_.logIn(); }
  Q_INVOKABLE void logOut() { status_.logOut(); }
  // Until the overview and the tray panel have the recordings model: their imports.
  Q_INVOKABLE bool chooseAudioToImport() { return recordings_.chooseAudioToImport(); }
  Q_INVOKABLE void importAudio(const QList<QUrl>& files) { recordings_.importAudio(files); }
  Q_INVOKABLE void cancelImport() { recordings_.cancelImport(); }
  // Each only for the running job of that kind; kinds by name ("sync", ...).
  void cancelJob(JobKind kind) { status_.cancelJob(kind); }
  Q_INVOKABLE void cancelJob(const QString& kind) { status_.cancelJob(kind); }
  void stopJob(JobKind kind) { status_.stopJob(kind); }
  Q_INVOKABLE void stopJob(const QString& kind) { status_.stopJob(kind); }
  void refreshBalance(std::function<void()> then) { session_.refreshBalance(std::move(then)); }
  Q_INVOKABLE void refreshBalance() { session_.refreshBalance(); }
  // Until the overview and the tray panel have the window's model.
  Q_INVOKABLE void openMain(const QString& pane = {}) { window_.openMain(pane); }
  std::optional<std::string> busyExplanation(DetailText::Action action) const {
    return session_.busyExplanation(action);
  }
  Q_INVOKABLE QString busyExplanation(const QString& action) const { return status_.busyExplanation(action); }
  const std::optional<LiveBalance>& liveBalance() const { return session_.liveBalance(); }
  bool balanceRefreshing() const { return session_.balanceRefreshing(); }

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
  // Until the overview and the detail view have the recordings model.
  Q_PROPERTY(QString importNote READ importNoteText NOTIFY importNoteChanged)
  Q_PROPERTY(QVariantMap liveBalance READ liveBalanceValues NOTIFY liveBalanceChanged)
  Q_PROPERTY(bool balanceRefreshing READ balanceRefreshing NOTIFY balanceRefreshingChanged)

  QString runningName() const { return status_.running(); }
  QVariantMap progressText() const { return status_.progress(); }
  QVariantMap importProgressText() const { return status_.importProgress(); }
  QVariantMap passProgressText() const { return status_.passProgress(); }
  QString iconStateName() const { return status_.iconState(); }
  QString nicknameText() const { return status_.nickname(); }
  QString messageText() const { return status_.message(); }
  void setMessageText(const QString& message) { status_.setMessage(message); }
  QAbstractListModel* warningList() const { return status_.warnings(); }
  QString importNoteText() const { return recordings_.importNoteText(); }
  // hours, remainingCredits, creditsPerMinute, creditsUsed, creditsLimit, checkedAt.
  QVariantMap liveBalanceValues() const { return status_.liveBalance(); }
  // Keys, settings and model lists.
  Q_PROPERTY(QString keyFieldRequest READ keyFieldRequestName WRITE setKeyFieldRequestName NOTIFY
                 keyFieldRequestChanged)

  QString keyFieldRequestName() const { return settings_.keyFieldRequestName(); }
  void setKeyFieldRequestName(const QString& provider) { settings_.setKeyFieldRequestName(provider); }
  // Speech model, diagnostics, updates and window.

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

Q_SIGNALS:
  void runningChanged();
  void progressChanged();
  void importProgressChanged();
  void nicknameChanged();
  void messageChanged();
  // The start routine has run.
  void started();
  // A job report was followed up.
  void reportFollowedUp(const velmora::JobReport& report);

  // Job reports and refresh.
  void configChanged();
  void snapshotChanged();
  void warningsChanged();

  // Jobs, imports and the recordings list.
  void importNoteChanged();
  void liveBalanceChanged();
  void balanceRefreshingChanged();

  // Keys, settings and model lists.
  void keyFieldRequestChanged();

  // Speech model, diagnostics, updates and window.

  // Properties for the views.
  void passProgressChanged();
  void isImportingChanged();
  void stopPendingChanged();
  void iconStateChanged();

private:
  void installCallbacks();
  void start();
  void connectSession();
  void startAfterRecovery();
  void startWithStatus();

  void scheduledSync();
  void scheduledUpdateCheck();
  void handle(const NotificationResponse& response);
  void recordingFinished(const JobReport& report);

  CoreSession& session_;
  StatusModel& status_;
  MainWindowModel& window_;
  SettingsModel& settings_;
  // The list's rows, its imports and retranscriptions, which other areas still reach here.
  RecordingsModel& recordings_;
  UpdatesModel& updatesModel_;
};

} // namespace velmora
