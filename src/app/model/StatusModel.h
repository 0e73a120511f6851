#pragma once

#include "app/model/CoreSession.h"
#include "app/model/WarningListModel.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmora {

// What every view shares of the session: the configuration and the status
// snapshot, the warnings, the running job and its progress, the import's
// progress, the message and the account; and the jobs a view starts over
// the whole archive. Texts are empty and maps empty when the value is
// absent; enumerations by case name.
class StatusModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")

  // As StatusVariant gives them; config and snapshot are null while absent.
  Q_PROPERTY(QString configError READ configError CONSTANT)
  Q_PROPERTY(QVariant config READ config NOTIFY configChanged)
  Q_PROPERTY(bool coordinator READ hasCoordinator CONSTANT)
  Q_PROPERTY(QVariant snapshot READ snapshot NOTIFY snapshotChanged)
  Q_PROPERTY(QAbstractListModel* warnings READ warnings CONSTANT)
  Q_PROPERTY(QString running READ running NOTIFY runningChanged)
  // headline, detail and fraction (a number from 0 to 1, absent while
  // nothing is counted) of the progress texts.
  Q_PROPERTY(QVariantMap progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(QVariantMap importProgress READ importProgress NOTIFY importProgressChanged)
  Q_PROPERTY(QVariantMap passProgress READ passProgress NOTIFY passProgressChanged)
  Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)
  Q_PROPERTY(bool stopPending READ stopPending NOTIFY stopPendingChanged)
  Q_PROPERTY(QString iconState READ iconState NOTIFY iconStateChanged)
  Q_PROPERTY(QString nickname READ nickname NOTIFY nicknameChanged)
  Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
  // hours, remainingCredits, creditsPerMinute, creditsUsed, creditsLimit, checkedAt.
  Q_PROPERTY(QVariantMap liveBalance READ liveBalance NOTIFY liveBalanceChanged)
  Q_PROPERTY(bool balanceRefreshing READ balanceRefreshing NOTIFY balanceRefreshingChanged)

public:
  explicit StatusModel(CoreSession& session, QObject* parent = nullptr);

  QString configError() const;
  QVariant config() const;
  bool hasCoordinator() const { return session_.coordinator() != nullptr; }
  QVariant snapshot() const;
  QAbstractListModel* warnings() const { return warnings_; }
  QString running() const;
  QVariantMap progress() const;
  QVariantMap importProgress() const;
  QVariantMap passProgress() const { return derived_.passProgress; }
  bool isImporting() const { return derived_.isImporting; }
  bool stopPending() const { return derived_.stopPending; }
  QString iconState() const { return derived_.iconState; }
  QString nickname() const;
  QString message() const;
  // An empty text clears the message.
  void setMessage(const QString& message);
  QVariantMap liveBalance() const;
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

  // A progress text as the views read it; empty when absent.
  static QVariantMap progressValues(const std::optional<ProgressText>& text);

Q_SIGNALS:
  void configChanged();
  void snapshotChanged();
  void runningChanged();
  void progressChanged();
  void importProgressChanged();
  void passProgressChanged();
  void isImportingChanged();
  void stopPendingChanged();
  void iconStateChanged();
  void nicknameChanged();
  void messageChanged();
  void liveBalanceChanged();
  void balanceRefreshingChanged();

private:
  // Recomputes the values that derive from several fields of the session,
  // and signals those that changed.
  void updateDerived();

  CoreSession& session_;
  WarningListModel* warnings_;
  struct Derived {
    QString iconState;
    bool isImporting = false;
    QVariantMap passProgress;
    bool stopPending = false;
  } derived_;
};

} // namespace velmora
