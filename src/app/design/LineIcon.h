#pragma once

#include <QPainterPath>
#include <QRectF>

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// The small line drawings of the windows and the panel, each a path in a
// 20 by 20 design square (y downward) that is stroked, never filled.
enum class LineIcon {
  overview,
  recordings,
  settings,
  diagnostics,
  check,
  cross,
  folder,
  refresh,
  warning,
  info,
  window,
  power,
  removeRow,
  play,
  pause,
  back,
  forward,
  edit,
  chevronBack,
  playing,
};

inline constexpr std::array<LineIcon, 20> allLineIcons{
    LineIcon::overview, LineIcon::recordings, LineIcon::settings,  LineIcon::diagnostics, LineIcon::check,
    LineIcon::cross,    LineIcon::folder,     LineIcon::refresh,   LineIcon::warning,     LineIcon::info,
    LineIcon::window,   LineIcon::power,      LineIcon::removeRow, LineIcon::play,        LineIcon::pause,
    LineIcon::back,     LineIcon::forward,    LineIcon::edit,      LineIcon::chevronBack, LineIcon::playing};

namespace LineIcons {

inline constexpr double designSize = 20;
// The stroke is this many design units wide at any size.
inline constexpr double designLineWidth = 1.7;

// The case name, as the views name their icons.
std::string_view name(LineIcon icon);
std::optional<LineIcon> fromName(std::string_view name);

// The icon in design units.
QPainterPath path(LineIcon icon);
// The icon scaled by the shorter side of `rect` over 20, its design square's
// top-left corner on the rectangle's: it keeps its proportions and sits at
// the top-left of a rectangle that is not square.
QPainterPath path(LineIcon icon, const QRectF& rect);
// The line width for an icon `size` points wide.
double lineWidth(double size);

} // namespace LineIcons

} // namespace velmora
