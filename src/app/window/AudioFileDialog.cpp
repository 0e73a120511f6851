#include "app/window/AudioFileDialog.h"

#include "app/values/QtValues.h"
#include "app/window/FileChooserPortal.h"
#include "core/jobs/ImportText.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QWindow>

namespace velmora::AudioFileDialog {

namespace {

const QString filterName = QStringLiteral("Audio files");

// "*.mp3" as a glob that also takes "*.MP3" and "*.Mp3": the desktops' file
// choosers match globs case for case.
QString anyCaseGlob(const QString& extension) {
  QString glob = QStringLiteral("*.");
  for (const auto c : extension) {
    if (c.toLower() == c.toUpper())
      glob += c;
    else
      glob += QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper());
  }
  return glob;
}

QStringList patternsOf(const std::vector<std::string>& extensions) {
  QStringList patterns;
  for (const auto& extension : extensions) patterns << anyCaseGlob(qtText(extension));
  return patterns;
}

// The button's title without its ellipsis: the dialog it opens is that action.
QString title() {
  auto text = qtText(ImportText::button);
  if (text.endsWith(QChar(0x2026))) text.chop(1);
  return text;
}

std::vector<std::filesystem::path> pathsOf(const QStringList& chosen) {
  std::vector<std::filesystem::path> files;
  // In the file system's own encoding, which need not be UTF-8.
  for (const auto& file : chosen) files.emplace_back(QFile::encodeName(file).toStdString());
  return files;
}

// The platform's own dialog where the platform theme has one, else Qt's,
// which alone has room for the message.
QStringList chooseInDialog(const RecordingsModel::AudioChoice& choice, QWindow* parent) {
  const auto nameFilter = QStringLiteral("%1 (%2)").arg(filterName, patternsOf(choice.extensions).join(' '));
  QFileDialog dialog(nullptr, title(), QDir::homePath(), nameFilter);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // The patterns are long and hard to read; the name says it all.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setLabelText(QFileDialog::Accept, qtText(choice.prompt));
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    auto* message = new QLabel(qtText(choice.message), &dialog);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);
    grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
  }
  // Over its window, native or not, rather than alone mid-screen.
  dialog.winId();
  if (parent) dialog.windowHandle()->setTransientParent(parent);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

} // namespace

std::vector<std::filesystem::path> choose(const RecordingsModel::AudioChoice& choice) {
  auto* parent = FileChooserPortal::askingWindow();
  const FileChooserPortal::Request request{
      title(), qtText(choice.prompt), filterName, patternsOf(choice.extensions), QDir::homePath(), true};
  if (const auto chosen = FileChooserPortal::open(request, parent)) return pathsOf(*chosen);
  return pathsOf(chooseInDialog(choice, parent));
}

} // namespace velmora::AudioFileDialog
