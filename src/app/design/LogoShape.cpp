/*
 * Joins the mark's arch and bars with the written name, parsed from its path text, into one path
 * in the mark's design units. That path is built at the first request and then shared by
 * reference; fitting it to a rectangle maps it into a new path and leaves the shared one
 * unchanged.
 */
#include "app/design/LogoShape.h"

#include "app/design/MarkShape.h"
#include "core/foundation/Logo.h"
#include "core/foundation/SvgPath.h"

#include <QTransform>

#include <algorithm>
#include <variant>

namespace velmora::LogoShape {

namespace {

// Where the written name starts, right of the mark's arch; its x-height
// spans the arch's height.
constexpr QPointF lettersOrigin{157, 0};

// Merges one lambda for each command type into a single visitor; std::visit does not compile if a
// type has none.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

QPointF placed(SvgPath::Point point) { return lettersOrigin + QPointF(point.x, point.y); }

QPainterPath makeLetters() {
  QPainterPath path;
  for (const auto& command : SvgPath::commands(Logo::letters)) {
    std::visit(Overloaded{
                   [&](const SvgPath::Move& move) { path.moveTo(placed(move.to)); },
                   [&](const SvgPath::Line& line) { path.lineTo(placed(line.to)); },
                   [&](const SvgPath::Quad& quad) { path.quadTo(placed(quad.control), placed(quad.to)); },
                   [&](const SvgPath::Close&) { path.closeSubpath(); },
               },
               command);
  }
  return path;
}

QPainterPath makeDesignPath() {
  QPainterPath path = MarkShape::letter();
  path.addPath(MarkShape::bars());
  path.addPath(makeLetters());
  // Under the default odd-even rule, overlapping parts could cancel out into holes.
  path.setFillRule(Qt::WindingFill);
  return path;
}

} // namespace

const QPainterPath& designPath() {
  static const QPainterPath path = makeDesignPath();
  return path;
}

QRectF designBounds() {
  const QRectF letters(lettersOrigin + QPointF(Logo::bounds.x, Logo::bounds.y),
                       QSizeF(Logo::bounds.width, Logo::bounds.height));
  // The bars need no share in this: they span x 72 to 108 and y 88 to 128, inside the arch's box.
  return MarkShape::letter().boundingRect().united(letters);
}

QPainterPath path(const QRectF& rect) {
  const QRectF box = designBounds();
  const double scale = std::min(rect.width() / box.width(), rect.height() / box.height());
  // The steps apply to a point from the last to the first: the box's centre goes to the origin, is
  // scaled there, then moves to the rectangle's centre.
  QTransform fit;
  fit.translate(rect.center().x(), rect.center().y());
  fit.scale(scale, scale);
  fit.translate(-box.center().x(), -box.center().y());
  return fit.map(designPath());
}

} // namespace velmora::LogoShape
