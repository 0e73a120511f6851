#include "app/window/detail/Workspace.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

namespace velmora {

void Workspace::reveal(const QUrl& file) {
  if (!file.isLocalFile()) return;
  auto call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                             "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{file.toString()} << QString();
  const auto answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
  if (answer.type() == QDBusMessage::ReplyMessage) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
}

void Workspace::open(const QUrl& file) { QDesktopServices::openUrl(file); }

void Workspace::copy(const QString& text) {
  auto* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
}

} // namespace velmora
