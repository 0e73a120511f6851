#pragma once

#include "app/design/IconState.h"

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QRectF>

namespace velmora::MarkShape {

// The mark's parts, solid shapes in a 180 by 180 design box (y downward),
// each built once. Filled with the non-zero rule.
// The arch, drawn with every state.
const QPainterPath& letter();
// idle: three bars.
const QPainterPath& bars();
// busy: a ring.
const QPainterPath& ring();
// needsAttention: an exclamation mark.
const QPainterPath& exclamation();
// recording: a disc.
const QPainterPath& dot();

inline constexpr double designSize = 180;
// The side of the tray icon, in points.
inline constexpr double iconSize = 18;

// Below this many device pixels the mark is drawn `small`.
inline constexpr double smallIconPixels = 36;

// The arch with the sign of the state in the design box. `small`: for icons
// below smallIconPixels, with a larger sign that a few pixels still tell
// apart from the others.
QPainterPath design(IconState state, bool small = false);

// The arch with the sign of the state, its design box scaled by the shorter
// side of `rect` over 180 and centred in it.
QPainterPath path(IconState state, const QRectF& rect);

// The tray icon of a state: the mark filled in `color`, drawn anew at the
// size and pixel density asked for, never scaled from a bitmap. Marked as a
// mask, so that a desktop that tints tray icons may do so. `themeName`, when
// not empty, names the installed icon of the same drawing.
QIcon icon(IconState state, const QColor& color, const QString& themeName = {});

} // namespace velmora::MarkShape
