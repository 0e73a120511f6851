/*
 * Hands files, links and text to the desktop, keeping no state of its own. Showing a file in its
 * folder goes over D-Bus and finishes later in a callback, while the other calls go straight to
 * Qt's desktop services or clipboard.
 */
#include "app/window/detail/Workspace.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

namespace velmora {

void Workspace::reveal(const QUrl& file) {
  if (!file.isLocalFile()) return;
  auto call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                             "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{file.toString()} << QString();
  // Asked without blocking the window; no file manager there opens the folder instead.
  auto* answer = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000));
  // The watcher has no parent, so the callback must delete it. A call unanswered after 3000 ms
  // also finishes as an error, and for /data/a.mp4 the folder /data is then opened.
  QObject::connect(answer, &QDBusPendingCallWatcher::finished, [file](QDBusPendingCallWatcher* done) {
    if (done->isError())
      QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
    done->deleteLater();
  });
}

void Workspace::open(const QUrl& file) { QDesktopServices::openUrl(file); }

bool Workspace::openLink(const QString& link) {
  const QUrl url(link, QUrl::StrictMode);
  const auto scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) return false;
  return QDesktopServices::openUrl(url);
}

void Workspace::copy(const QString& text) {
  auto* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
}

} // namespace velmora
