#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// What the views ask of a job kind, given by its name ("sync", "login", ...).
class JobKinds : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

public:
  using QObject::QObject;

  // A stop request applies to the running job of this kind: it ends after
  // the recording in hand.
  Q_INVOKABLE static bool isStoppable(const QString& kind);
};

} // namespace velmora
