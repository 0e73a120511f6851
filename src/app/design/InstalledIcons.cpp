/*
 * Decides how the icons are referred to by where the program runs: theme names when installed, a
 * file address or the program's own drawing otherwise.
 */
#include "app/design/InstalledIcons.h"

#include "app/design/AppIcons.h"
#include "app/design/DrawnAppIconEngine.h"
#include "core/foundation/Installation.h"

#include <QUrl>

namespace velmora::InstalledIcons {

QString application() {
  const auto built =
      Installation::installed() ? std::nullopt : Installation::buildTreeFile(VELMORA_BUILD_ICON);
  // Reached when installed and also when the build tree yields no file.
  if (!built) return AppIcons::applicationIconName();
  return QUrl::fromLocalFile(QString::fromStdString(built->string())).toString();
}

QIcon windowIcon() {
  // The QIcon takes ownership of the engine.
  return QIcon::fromTheme(AppIcons::applicationIconName(), QIcon(new DrawnAppIconEngine));
}

QString tray(IconState state) {
  return Installation::installed() ? AppIcons::trayIconName(state) : QString();
}

} // namespace velmora::InstalledIcons
