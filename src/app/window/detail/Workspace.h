#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The desktop's file manager, default applications and clipboard for the
// detail view. Nothing here reports a failure: the desktop may not do it.
class Workspace : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

public:
  using QObject::QObject;

  // Shows the file or folder selected in the file manager
  // (org.freedesktop.FileManager1), else opens the folder that holds it.
  Q_INVOKABLE static void reveal(const QUrl& file);
  // Opens the file with the default application for its type.
  Q_INVOKABLE static void open(const QUrl& file);
  // Opens a web link (http or https) in the browser; anything else, a file
  // or a program's address, is left alone. Returns whether it was handed on.
  Q_INVOKABLE static bool openLink(const QString& link);
  // Replaces the clipboard's content with the text.
  Q_INVOKABLE static void copy(const QString& text);
};

} // namespace velmora
