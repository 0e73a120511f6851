#include "app/design/InstalledIcons.h"

#include "app/design/AppIcons.h"
#include "core/foundation/Installation.h"

#include <QPixmap>
#include <QUrl>

namespace velmora::InstalledIcons {

QString application() {
  const auto built =
      Installation::installed() ? std::nullopt : Installation::buildTreeFile(VELMORA_BUILD_ICON);
  if (!built) return AppIcons::applicationIconName();
  return QUrl::fromLocalFile(QString::fromStdString(built->string())).toString();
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
