#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The panel formats for the views, which hold instants as dates.
class PanelFormatter : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(PanelFormat)
  QML_SINGLETON

public:
  using QObject::QObject;

  // When the last sync was, judged against `now` (the time the status was
  // taken): "today 09:12", "yesterday 23:40", else the day and the time.
  Q_INVOKABLE static QString lastSync(const QDateTime& instant, const QDateTime& now);
  // Hours with one decimal: "3.5".
  Q_INVOKABLE static QString hours(double hours);
  // A count with the locale's grouping: "12,500"; below 0 reads as 0.
  Q_INVOKABLE static QString number(double count);
  // The day and the abbreviated month: "12 Mar".
  Q_INVOKABLE static QString day(const QDateTime& instant);
};

} // namespace velmora
