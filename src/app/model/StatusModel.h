#pragma once

#include "app/model/ConfigView.h"
#include "app/model/CoreSession.h"
#include "app/model/LiveBalanceView.h"
#include "app/model/ProgressView.h"
#include "app/model/SnapshotView.h"
#include "app/model/WarningListModel.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmora {

// What every view shares of the session: the configuration and the status
// snapshot, the warnings, the running job and its progress, the import's
// progress, the message and the account; and the jobs a view starts over
// the whole archive. Texts are empty and views null when the value is
// absent; enumerations by case name.
class StatusModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")

  Q_PROPERTY(QString configError READ configError CONSTANT)
  Q_PROPERTY(velmora::ConfigView* config READ config NOTIFY configChanged)
  Q_PROPERTY(bool coordinator READ hasCoordinator CONSTANT)
  Q_PROPERTY(velmora::SnapshotView* snapshot READ snapshot NOTIFY snapshotChanged)
  Q_PROPERTY(QAbstractListModel* warnings READ warnings CONSTANT)
  Q_PROPERTY(QString running READ running NOTIFY runningChanged)
  Q_PROPERTY(velmora::ProgressView* progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(velmora::ProgressView* importProgress READ importProgress NOTIFY importProgressChanged)
  Q_PROPERTY(velmora::ProgressView* passProgress READ passProgress NOTIFY passProgressChanged)
  Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)
  Q_PROPERTY(bool stopPending READ stopPending NOTIFY stopPendingChanged)
  // Why the running job holds a move to the Trash back; empty while none runs.
  Q_PROPERTY(QString deleteBusy READ deleteBusy NOTIFY deleteBusyChanged)
  Q_PROPERTY(QString iconState READ iconState NOTIFY iconStateChanged)
  Q_PROPERTY(QString nickname READ nickname NOTIFY nicknameChanged)
  Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
  Q_PROPERTY(velmora::LiveBalanceView* liveBalance READ liveBalance NOTIFY liveBalanceChanged)
  Q_PROPERTY(bool balanceRefreshing READ balanceRefreshing NOTIFY balanceRefreshingChanged)

public:
  explicit StatusModel(CoreSession& session, QObject* parent = nullptr);

  QString configError() const;
  ConfigView* config() const { return config_; }
  bool hasCoordinator() const { return session_.coordinator() != nullptr; }
  SnapshotView* snapshot() const { return snapshot_; }
  QAbstractListModel* warnings() const { return warnings_; }
  QString running() const;
  ProgressView* progress() const { return progress_; }
  ProgressView* importProgress() const { return importProgress_; }
  ProgressView* passProgress() const { return passProgress_; }
  bool isImporting() const { return derived_.isImporting; }
  bool stopPending() const { return derived_.stopPending; }
  QString deleteBusy() const { return derived_.deleteBusy; }
  QString iconState() const { return derived_.iconState; }
  QString nickname() const;
  QString message() const;
  // An empty text clears the message.
  void setMessage(const QString& message);
  LiveBalanceView* liveBalance() const { return liveBalance_; }
  bool balanceRefreshing() const { return session_.balanceRefreshing(); }

  Q_INVOKABLE void refresh() { session_.refresh(); }
  Q_INVOKABLE void refreshBalance() { session_.refreshBalance(); }
  // "save", "regenerate" or "delete"; empty when the action need not wait.
  Q_INVOKABLE QString busyExplanation(const QString& action) const;
  Q_INVOKABLE void syncNow();
  Q_INVOKABLE void fullCheck();
  Q_INVOKABLE void retryFailed();
  Q_INVOKABLE void logIn();
  Q_INVOKABLE void logOut();
  // Each only for the running job of that kind; kinds by name ("sync", ...).
  Q_INVOKABLE void cancelJob(const QString& kind);
  Q_INVOKABLE void stopJob(const QString& kind);
  void cancelJob(JobKind kind);
  void stopJob(JobKind kind);

Q_SIGNALS:
  void configChanged();
  void snapshotChanged();
  void runningChanged();
  void progressChanged();
  void importProgressChanged();
  void passProgressChanged();
  void isImportingChanged();
  void stopPendingChanged();
  void deleteBusyChanged();
  void iconStateChanged();
  void nicknameChanged();
  void messageChanged();
  void liveBalanceChanged();
  void balanceRefreshingChanged();

private:
  // Makes the views of the session's values again.
  void updateConfig();
  void updateSnapshot();
  void updateProgress();
  void updateImportProgress();
  void updateLiveBalance();
  // Recomputes the values that derive from several fields of the session,
  // and signals those that changed.
  void updateDerived();

  CoreSession& session_;
  WarningListModel* warnings_;
  ConfigView* config_ = nullptr;
  SnapshotView* snapshot_ = nullptr;
  ProgressView* progress_ = nullptr;
  ProgressView* importProgress_ = nullptr;
  ProgressView* passProgress_ = nullptr;
  LiveBalanceView* liveBalance_ = nullptr;
  struct Derived {
    QString iconState;
    bool isImporting = false;
    std::optional<ProgressText> passProgress;
    bool stopPending = false;
    QString deleteBusy;
  } derived_;
};

} // namespace velmora
