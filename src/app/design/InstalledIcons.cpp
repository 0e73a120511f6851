#include "app/design/InstalledIcons.h"

#include "app/design/AppIcons.h"
#include "core/foundation/Installation.h"

#include <QUrl>

namespace velmora::InstalledIcons {

QString application() {
  if (Installation::installed()) return AppIcons::applicationIconName();
  return QUrl::fromLocalFile(QStringLiteral(VELMORA_BUILD_ICON)).toString();
}

QString tray(IconState state) {
  return Installation::installed() ? AppIcons::trayIconName(state) : QString();
}

} // namespace velmora::InstalledIcons
