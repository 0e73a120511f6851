/*
 * Asks for a folder through the portal first and in a Qt dialog when the portal gives no result.
 * Both ways yield a list of paths, where an empty list means cancelled, and choose turns the first
 * entry back into a file system path.
 */
#include "app/window/settings/ArchiveFolderDialog.h"

#include "app/window/FileChooserPortal.h"

#include <QFile>
#include <QFileDialog>
#include <QWindow>

namespace velmora::ArchiveFolderDialog {

namespace {

const QString title = QStringLiteral("Choose the archive folder");
const QString acceptLabel = QStringLiteral("Choose");

QStringList chooseInDialog(const QString& current, QWindow* parent) {
  QFileDialog dialog(nullptr, title, current);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setLabelText(QFileDialog::Accept, acceptLabel);
  // Over its window, native or not, rather than alone mid-screen.
  dialog.winId();
  // windowHandle is null until the native window exists, which is why winId is called first. The
  // parent has to be set before exec shows the dialog.
  if (parent) dialog.windowHandle()->setTransientParent(parent);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

} // namespace

std::optional<std::filesystem::path> choose(const std::filesystem::path& current) {
  auto* parent = FileChooserPortal::askingWindow();
  // In the file system's own encoding, which need not be UTF-8.
  const auto folder = QFile::decodeName(QByteArray::fromStdString(current.string()));
  const FileChooserPortal::Request request{
      title, acceptLabel, {}, {}, folder, false, FileChooserPortal::Pick::folder};
  auto chosen = FileChooserPortal::open(request, parent);
  // Only a missing result leads to the dialog. An empty list is an answer, so a user who cancelled
  // in the portal is not asked a second time. From here on chosen holds a value and can be
  // dereferenced.
  if (!chosen) chosen = chooseInDialog(folder, parent);
  if (chosen->isEmpty()) return std::nullopt;
  return std::filesystem::path(QFile::encodeName(chosen->constFirst()).toStdString());
}

} // namespace velmora::ArchiveFolderDialog
