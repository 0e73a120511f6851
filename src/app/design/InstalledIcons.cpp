#include "app/design/InstalledIcons.h"

#include "app/design/AppIcons.h"
#include "core/foundation/Installation.h"

#include <QPixmap>
#include <QUrl>

namespace velmora::InstalledIcons {

QString application() {
  if (Installation::installed()) return AppIcons::applicationIconName();
  return QUrl::fromLocalFile(QStringLiteral(VELMORA_BUILD_ICON)).toString();
}

QIcon windowIcon() {
  QIcon drawn;
  for (const int pixels : AppIcons::bitmapSizes)
    drawn.addPixmap(QPixmap::fromImage(AppIcons::applicationImage(pixels)));
  return QIcon::fromTheme(AppIcons::applicationIconName(), drawn);
}

QString tray(IconState state) {
  return Installation::installed() ? AppIcons::trayIconName(state) : QString();
}

} // namespace velmora::InstalledIcons
