/*
 * Tries the candidates in order, passing over a program that is not on the search path and going
 * on when one fails to start.
 */
#include "app/services/DesktopSettings.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace velmora {

bool openDesktopSettings(std::span<const DesktopSettingsPage> candidates) {
  for (const auto& candidate : candidates) {
    const auto program = QStandardPaths::findExecutable(QString::fromLatin1(candidate.program));
    if (program.isEmpty()) continue;
    if (QProcess::startDetached(program, {QString::fromLatin1(candidate.page)})) return true;
  }
  return false;
}

} // namespace velmora
