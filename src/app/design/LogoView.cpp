/*
 * Fills the wordmark's path in one colour, fitted anew to the item's current size at each paint.
 */
#include "app/design/LogoView.h"

#include "app/design/LogoShape.h"

#include <QPainter>

namespace velmora {

LogoView::LogoView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  // Only the proportions of the box matter here: one four times as wide as high would give 80 by
  // 20.
  const QRectF box = LogoShape::designBounds();
  // 20 points high by default, as the sidebar shows it.
  setImplicitSize(20 * box.width() / box.height(), 20);
}

void LogoView::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
  Q_EMIT colorChanged();
}

void LogoView::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(LogoShape::path(QRectF(0, 0, width(), height())), color_);
}

} // namespace velmora
