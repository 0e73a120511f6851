/*
 * Builds each icon as a path in design units from a few stroke helpers, then scales it into the
 * rectangle asked for. Names and icons are matched by position: one lookup indexes the name table
 * by the enum value, the other uses the place found in that table to index allLineIcons. The enum,
 * allLineIcons and the table must therefore keep the same order. The paths carry no line width; a
 * caller that strokes them takes it from lineWidth(), so that line and shape scale together.
 */
#include "app/design/LineIcon.h"

#include <QTransform>

#include <algorithm>
#include <initializer_list>

namespace velmora::LineIcons {

namespace {

// Angles are in degrees from +x towards +y, so with y downward a growing
// angle turns clockwise on the screen; Qt counts them the other way round.
void arc(QPainterPath& path, QPointF centre, double radius, double startDegrees, double sweepDegrees) {
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  // Qt would join an arc of an empty path to the origin.
  if (path.isEmpty()) path.arcMoveTo(box, -startDegrees);
  // Both angles change sign for Qt. The folder's first corner, start 180 and sweep 90 around (4,
  // 6), runs from its left point (2.5, 6) to its top point (4, 4.5).
  path.arcTo(box, -startDegrees, -sweepDegrees);
}

void polyline(QPainterPath& path, std::initializer_list<QPointF> points) {
  // Needs at least one point, since the first is read untested. The move starts a new subpath, so
  // what the path already holds is not joined to this line.
  path.moveTo(*points.begin());
  std::for_each(points.begin() + 1, points.end(), [&](QPointF point) { path.lineTo(point); });
}

void segment(QPainterPath& path, QPointF from, QPointF to) { polyline(path, {from, to}); }

// A segment of length 0, which round line ends turn into a dot. Qt drops a
// line to the point it starts from, so this one is a thousandth of a unit long.
void dot(QPainterPath& path, QPointF at) { segment(path, at, at + QPointF(0, 0.001)); }

void closedPolygon(QPainterPath& path, std::initializer_list<QPointF> points) {
  polyline(path, points);
  // Closing makes the first point a joined corner; a line merely drawn back to it would leave two
  // loose ends there.
  path.closeSubpath();
}

void circle(QPainterPath& path, QPointF centre, double diameter) {
  path.addEllipse(centre, diameter / 2, diameter / 2);
}

void roundedRect(QPainterPath& path, QRectF rect, double radius) {
  path.addRoundedRect(rect, radius, radius);
}

void build(QPainterPath& p, LineIcon icon) {
  switch (icon) {
  case LineIcon::overview:
    // Squares of side 6 at 3 and 11 leave a gap of 2 between them and a margin of 3 around them.
    for (const QPointF corner : {QPointF(3, 3), QPointF(11, 3), QPointF(3, 11), QPointF(11, 11)})
      roundedRect(p, QRectF(corner, QSizeF(6, 6)), 1.5);
    return;
  case LineIcon::recordings:
    dot(p, {3, 10});
    segment(p, {6, 6}, {6, 14});
    segment(p, {10, 3}, {10, 17});
    segment(p, {14, 7}, {14, 13});
    segment(p, {17, 9}, {17, 11});
    return;
  case LineIcon::settings:
    // The lines stop where the circles begin: the upper circle, 4 wide around x 13, spans 11 to
    // 15, which is the gap left in the upper line.
    segment(p, {3, 6}, {11, 6});
    segment(p, {15, 6}, {17, 6});
    segment(p, {3, 14}, {5, 14});
    segment(p, {9, 14}, {17, 14});
    circle(p, {13, 6}, 4);
    circle(p, {7, 14}, 4);
    return;
  case LineIcon::diagnostics:
    polyline(p, {{2, 10}, {6, 10}, {8, 5}, {11, 15}, {13, 10}, {18, 10}});
    return;
  case LineIcon::check:
    polyline(p, {{4, 10.5}, {8, 14.5}, {16, 5.5}});
    return;
  case LineIcon::cross:
    segment(p, {5.5, 5.5}, {14.5, 14.5});
    segment(p, {14.5, 5.5}, {5.5, 14.5});
    return;
  case LineIcon::folder:
    p.moveTo(2.5, 6);
    // Each corner arc of this outline starts at the point where the pen stands, so arcTo adds no
    // joining line.
    arc(p, {4, 6}, 1.5, 180, 90);
    p.lineTo(8, 4.5);
    p.lineTo(9.5, 6.5);
    p.lineTo(16, 6.5);
    arc(p, {16, 8}, 1.5, 270, 90);
    p.lineTo(17.5, 14);
    arc(p, {16, 14}, 1.5, 0, 90);
    p.lineTo(4, 15.5);
    arc(p, {4, 14}, 1.5, 90, 90);
    p.closeSubpath();
    return;
  case LineIcon::refresh:
    // Runs clockwise from (16, 10) and ends near (13.5, 5.1), beside the arrowhead's corner at
    // (14, 5.5).
    arc(p, {10, 10}, 6, 0, 305.5);
    polyline(p, {{13, 2}, {14, 5.5}, {10.5, 6.2}});
    return;
  case LineIcon::warning:
    closedPolygon(p, {{10, 3}, {18, 17}, {2, 17}});
    segment(p, {10, 8}, {10, 12});
    // Only 0.1 long, so that round line ends turn it into the dot under the stroke.
    segment(p, {10, 14.5}, {10, 14.6});
    return;
  case LineIcon::info:
    circle(p, {10, 10}, 15);
    segment(p, {10, 9}, {10, 14});
    segment(p, {10, 6.4}, {10, 6.5});
    return;
  case LineIcon::window:
    roundedRect(p, QRectF(2.5, 4, 15, 12), 2);
    segment(p, {2.5, 7.5}, {17.5, 7.5});
    return;
  case LineIcon::power:
    segment(p, {10, 3}, {10, 10});
    arc(p, {10, 9.97}, 6, 228.2, -276.4);
    return;
  case LineIcon::removeRow:
    circle(p, {10, 10}, 15);
    segment(p, {6.5, 10}, {13.5, 10});
    return;
  case LineIcon::play:
    closedPolygon(p, {{7, 4.5}, {7, 15.5}, {16, 10}});
    return;
  case LineIcon::pause:
    segment(p, {7, 4}, {7, 16});
    segment(p, {13, 4}, {13, 16});
    return;
  case LineIcon::back:
    // The negative sweep runs anticlockwise on the screen, from (4, 10) through the bottom, right
    // and top to about (6, 5.5), near the arrowhead.
    arc(p, {10, 10}, 6, 180, -311.6);
    polyline(p, {{4, 3}, {4, 6}, {7, 6}});
    return;
  case LineIcon::forward:
    // The mirror image of the back icon about x = 10: start, sweep and arrowhead are all
    // reflected, so a change to one belongs in the other.
    arc(p, {10, 10}, 6, 0, 311.6);
    polyline(p, {{16, 3}, {16, 6}, {13, 6}});
    return;
  case LineIcon::edit:
    closedPolygon(p, {{4, 16}, {5, 12}, {13, 4}, {16, 7}, {8, 15}});
    segment(p, {12, 5}, {15, 8});
    return;
  case LineIcon::chevronBack:
    polyline(p, {{12, 4}, {6, 10}, {12, 16}});
    return;
  case LineIcon::playing:
    segment(p, {4, 8}, {4, 12});
    segment(p, {8, 5}, {8, 15});
    segment(p, {12, 7}, {12, 13});
    segment(p, {16, 9}, {16, 11});
    return;
  }
}

// In the order of allLineIcons. The array's size comes from there, so a surplus name fails to
// compile, but a forgotten one leaves an empty text at the end.
constexpr std::array<std::string_view, allLineIcons.size()> names{
    "overview", "recordings", "settings", "diagnostics", "check",       "cross",     "folder",
    "refresh",  "warning",    "info",     "window",      "power",       "removeRow", "play",
    "pause",    "back",       "forward",  "edit",        "chevronBack", "playing"};

} // namespace

std::string_view name(LineIcon icon) { return names[static_cast<std::size_t>(icon)]; }

std::optional<LineIcon> fromName(std::string_view text) {
  const auto found = std::find(names.begin(), names.end(), text);
  if (found == names.end()) return std::nullopt;
  // The place in the name table is the place in allLineIcons: "cross" is found at 5, and the icon
  // at 5 is LineIcon::cross.
  return allLineIcons[static_cast<std::size_t>(found - names.begin())];
}

QPainterPath path(LineIcon icon) {
  QPainterPath result;
  build(result, icon);
  return result;
}

QPainterPath path(LineIcon icon, const QRectF& rect) {
  const double scale = std::min(rect.width(), rect.height()) / designSize;
  // The scaling applies to the points before the shift, though it is written after it. In a 40 by
  // 30 rectangle at (5, 5) the scale is 1.5, and the design point (10, 10) lands on (20, 20).
  return QTransform::fromTranslate(rect.x(), rect.y()).scale(scale, scale).map(path(icon));
}

// A size of 20 gives 1.7, a size of 16 gives 1.36.
double lineWidth(double size) { return size * designLineWidth / designSize; }

} // namespace velmora::LineIcons
