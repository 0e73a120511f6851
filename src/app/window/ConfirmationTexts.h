#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The core's texts of the transcribe-again and move-to-Trash confirmations
// for the views.
class ConfirmationTexts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString leftoverNote READ leftoverNote CONSTANT)

public:
  using QObject::QObject;

  static QString leftoverNote();
  Q_INVOKABLE static QString retranscribeTitle(int count);
  Q_INVOKABLE static QString retranscribeMessage(const QString& summary);
  Q_INVOKABLE static QString deleteTitle(int count);
  Q_INVOKABLE static QString deleteMessage(int count, bool fromPlaud);
};

} // namespace velmora
