/*
 * Renders the application icon on demand: both drawing methods reduce the requested size to one
 * square side and ask AppIcons for an image of that side, so the engine itself holds no bitmap.
 */
#include "app/design/DrawnAppIconEngine.h"

#include "app/design/AppIcons.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace velmora {

namespace {

// The shorter side, but at least 1: 48 by 32 gives 32, and an empty size gives 1 rather than an
// image without pixels.
int sideFor(const QSize& size) { return std::max(1, std::min(size.width(), size.height())); }

} // namespace

QPixmap DrawnAppIconEngine::pixmap(const QSize& size, QIcon::Mode, QIcon::State) {
  return QPixmap::fromImage(AppIcons::applicationImage(sideFor(size)));
}

void DrawnAppIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) {
  const int side = sideFor(rect.size());
  // Centres the square: a 48 by 32 rectangle at (0, 0) gets a side of 32 starting at (8, 0).
  const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
  painter->drawImage(square, AppIcons::applicationImage(side));
}

QList<QSize> DrawnAppIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
  QList<QSize> sizes;
  for (const int pixels : AppIcons::bitmapSizes) sizes.append(QSize(pixels, pixels));
  return sizes;
}

QIconEngine* DrawnAppIconEngine::clone() const { return new DrawnAppIconEngine(*this); }

QString DrawnAppIconEngine::key() const { return QStringLiteral("DrawnAppIconEngine"); }

} // namespace velmora
