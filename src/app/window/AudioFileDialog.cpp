#include "app/window/AudioFileDialog.h"

#include "app/model/QtValues.h"
#include "core/audio/ImportText.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace velmora::AudioFileDialog {

namespace {

QString nameFilter(const std::vector<std::string>& extensions) {
  QStringList patterns;
  for (const auto& extension : extensions) patterns << QStringLiteral("*.") + qtText(extension);
  return QStringLiteral("Audio files (%1)").arg(patterns.join(' '));
}

// The button's title without its ellipsis: the dialog it opens is that action.
QString title() {
  auto text = qtText(ImportText::button);
  if (text.endsWith(QChar(0x2026))) text.chop(1);
  return text;
}

} // namespace

std::vector<std::filesystem::path> choose(const AppModel::AudioChoice& choice) {
  QFileDialog dialog(nullptr, title(), QDir::homePath(), nameFilter(choice.extensions));
  // Qt's own dialog on every desktop: the platforms' dialogs have no place
  // for the message, and some match the patterns' case exactly.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setLabelText(QFileDialog::Accept, qtText(choice.prompt));
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    auto* message = new QLabel(qtText(choice.message), &dialog);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);
    grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  std::vector<std::filesystem::path> files;
  // In the file system's own encoding, which need not be UTF-8.
  for (const auto& file : dialog.selectedFiles()) files.emplace_back(QFile::encodeName(file).toStdString());
  return files;
}

} // namespace velmora::AudioFileDialog
