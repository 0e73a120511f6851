#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The command that shows the application's log, and its copy to the clipboard.
class LogCommand : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString text READ text CONSTANT)

public:
  using QObject::QObject;

  static QString text();
  // Empties the clipboard, then puts the command on it as plain text.
  Q_INVOKABLE static void copy();
};

} // namespace velmora
