#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The recording detail's texts and player arithmetic for the views, taken
// from the core so that the views only lay them out. Speaker scopes and
// providers by case name.
class DetailFormat : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QList<double> rates READ rates CONSTANT)
  Q_PROPERTY(double skipSeconds READ skipSeconds CONSTANT)
  Q_PROPERTY(QString audioMissing READ audioMissing CONSTANT)
  Q_PROPERTY(QString audioUnplayable READ audioUnplayable CONSTANT)
  Q_PROPERTY(QString noSummary READ noSummary CONSTANT)
  Q_PROPERTY(QString summaryOlderThanEdits READ summaryOlderThanEdits CONSTANT)
  Q_PROPERTY(QString openVideo READ openVideo CONSTANT)

public:
  using QObject::QObject;

  static QList<double> rates();
  static double skipSeconds();
  static QString audioMissing();
  static QString audioUnplayable();
  static QString noSummary();
  static QString summaryOlderThanEdits();
  static QString openVideo();

  // A player position: "mm:ss" below an hour, else "hh:mm:ss".
  Q_INVOKABLE static QString time(double seconds);
  // A turn's start: "hh:mm:ss".
  Q_INVOKABLE static QString hms(double seconds);
  Q_INVOKABLE static double skip(double from, double by, double duration);
  // "1.25×" in the user's locale, at most two fraction digits.
  Q_INVOKABLE static QString rateText(double rate);
  // The instant (RFC 3339 text) in the locale's long form; the length as "42 min".
  Q_INVOKABLE static QString recordedLong(const QString& instant);
  Q_INVOKABLE static QString duration(qint64 milliseconds);
  Q_INVOKABLE static QString scope(const QString& scope);
  // {canSave, note}; `busy` empty while no job runs.
  Q_INVOKABLE static QVariantMap speakerNaming(const QString& scope, const QString& busy);
  Q_INVOKABLE static QString renameHint(bool renameFolders);
  // {title, message}; `provider` empty without a summary model.
  Q_INVOKABLE static QVariantMap regenerateConfirmation(const QString& provider, bool hasSummary);
  Q_INVOKABLE static bool canSaveTurnText(const QString& text);
};

} // namespace velmora
