/*
 * Keeps the name, size and colour the views set and strokes the matching path at each repaint. A
 * setter given the value it already holds returns early, without a repaint or a signal.
 */
#include "app/design/LineIconView.h"

#include "app/design/LineIcon.h"

#include <QPainter>
#include <QPen>

namespace velmora {

LineIconView::LineIconView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setImplicitSize(size_, size_);
}

void LineIconView::setIcon(const QString& icon) {
  if (icon == icon_) return;
  icon_ = icon;
  update();
  Q_EMIT iconChanged();
}

void LineIconView::setSize(double size) {
  if (size == size_) return;
  size_ = size;
  setImplicitSize(size_, size_);
  update();
  // This also announces lineWidth, which is derived from the size.
  Q_EMIT sizeChanged();
}

void LineIconView::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
  Q_EMIT colorChanged();
}

double LineIconView::lineWidth() const { return LineIcons::lineWidth(size_); }

void LineIconView::paint(QPainter* painter) {
  const auto icon = LineIcons::fromName(icon_.toStdString());
  if (!icon) return;
  QPen pen(color_, lineWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  pen.setMiterLimit(10);
  painter->setRenderHint(QPainter::Antialiasing);
  // Drawn at size_ from the item's top-left corner, not at the item's own width and height, so
  // stretching the item does not enlarge the icon.
  painter->strokePath(LineIcons::path(*icon, QRectF(0, 0, size_, size_)), pen);
}

} // namespace velmora
