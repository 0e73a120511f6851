#include "app/design/MarkShape.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QTransform>

#include <algorithm>

namespace velmora::MarkShape {

namespace {

QPainterPath stroked(const QPainterPath& path, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(cap);
  stroker.setJoinStyle(join);
  return stroker.createStroke(path);
}

QPainterPath makeLetter() {
  QPainterPath leg;
  leg.moveTo(47, 152);
  leg.lineTo(47, 20);
  QPainterPath arch;
  arch.moveTo(47, 152);
  arch.lineTo(47, 92);
  // Half a circle around (90, 92), from the left over the top to the right.
  arch.arcTo(QRectF(47, 49, 86, 86), 180, -180);
  arch.lineTo(133, 152);
  const auto outline =
      stroked(leg, 21, Qt::FlatCap, Qt::RoundJoin).united(stroked(arch, 21, Qt::FlatCap, Qt::RoundJoin));
  QPainterPath band;
  band.addRect(QRectF(0, 38.5, designSize, 102.5));
  return outline.intersected(band);
}

QPainterPath makeBars() {
  QPainterPath path;
  for (const QRectF& bar : {QRectF(72, 98, 8, 20), QRectF(86, 88, 8, 40), QRectF(100, 98, 8, 20)})
    path.addRoundedRect(bar, 4, 4);
  return path;
}

QPainterPath makeRing() {
  QPainterPath circle;
  circle.addEllipse(QRectF(79, 94, 22, 22));
  return stroked(circle, 7, Qt::FlatCap, Qt::MiterJoin);
}

QPainterPath makeExclamation() {
  QPainterPath path;
  path.addRoundedRect(QRectF(85, 82, 10, 28), 5, 5);
  path.addEllipse(QRectF(84, 117, 12, 12));
  return path;
}

QPainterPath makeDot() {
  QPainterPath path;
  path.addEllipse(QRectF(76, 92, 28, 28));
  return path;
}

const QPainterPath& sign(IconState state) {
  switch (state) {
  case IconState::idle:
    return bars();
  case IconState::busy:
    return ring();
  case IconState::needsAttention:
    return exclamation();
  case IconState::recording:
    return dot();
  }
  return bars();
}

// The design box scaled by the shorter side of `rect` over 180 and centred in it.
QPainterPath fitted(QPainterPath design, const QRectF& rect) {
  design.setFillRule(Qt::WindingFill);
  const double scale = std::min(rect.width(), rect.height()) / designSize;
  QTransform fit;
  fit.translate(rect.center().x(), rect.center().y());
  fit.scale(scale, scale);
  fit.translate(-designSize / 2, -designSize / 2);
  return fit.map(design);
}

// Below `smallIconPixels` a sign covers too few pixels to be told from the
// others; there it is drawn larger, still clear of the arch.
constexpr double smallSignScale = 1.4;

// The ring grows in its radius more than in its line, so that its hole stays
// open at a few pixels: a stroke of about one pixel at 22.
QPainterPath makeSmallRing() {
  QPainterPath circle;
  circle.addEllipse(QPointF(90, 105), 21.5, 21.5);
  return stroked(circle, 9, Qt::FlatCap, Qt::MiterJoin);
}

QPainterPath smallSign(IconState state) {
  if (state == IconState::busy) {
    static const QPainterPath ring = makeSmallRing();
    return ring;
  }
  const auto& shape = sign(state);
  const auto centre = shape.boundingRect().center();
  QTransform grow;
  grow.translate(centre.x(), centre.y());
  grow.scale(smallSignScale, smallSignScale);
  grow.translate(-centre.x(), -centre.y());
  return grow.map(shape);
}

// Draws the mark at whatever size and density the desktop asks for.
// A theme name, where there is one, lets a desktop that draws tray icons
// itself take the installed icon of the same drawing.
class MarkIconEngine : public QIconEngine {
public:
  MarkIconEngine(IconState state, QColor color, QString themeName)
      : state_(state), color_(color), themeName_(std::move(themeName)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    const double pixels = std::min(rect.width(), rect.height()) * painter->device()->devicePixelRatioF();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(fitted(design(state_, pixels < smallIconPixels), rect), color_);
    painter->restore();
  }

  // Asked for in device pixels; the icon sets the density.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QIconEngine* clone() const override { return new MarkIconEngine(state_, color_, themeName_); }
  QString key() const override { return QStringLiteral("velmora-mark"); }
  QString iconName() override { return themeName_; }

private:
  IconState state_;
  QColor color_;
  QString themeName_;
};

} // namespace

const QPainterPath& letter() {
  static const QPainterPath path = makeLetter();
  return path;
}

const QPainterPath& bars() {
  static const QPainterPath path = makeBars();
  return path;
}

const QPainterPath& ring() {
  static const QPainterPath path = makeRing();
  return path;
}

const QPainterPath& exclamation() {
  static const QPainterPath path = makeExclamation();
  return path;
}

const QPainterPath& dot() {
  static const QPainterPath path = makeDot();
  return path;
}

QPainterPath design(IconState state, bool small) {
  QPainterPath mark = letter();
  mark.addPath(small ? smallSign(state) : sign(state));
  mark.setFillRule(Qt::WindingFill);
  return mark;
}

QPainterPath path(IconState state, const QRectF& rect) { return fitted(design(state), rect); }

QIcon icon(IconState state, const QColor& color, const QString& themeName) {
  QIcon result(new MarkIconEngine(state, color, themeName));
  result.setIsMask(true);
  return result;
}

} // namespace velmora::MarkShape
