#pragma once

#include <QPainterPath>
#include <QRectF>

namespace velmora::LogoShape {

// The wordmark: the mark's arch and bars followed by the written name, in
// the mark's design units.
const QPainterPath& designPath();
// The box around the whole wordmark in those units.
QRectF designBounds();

// The wordmark scaled to fit `rect` with its proportions kept, centred in it.
QPainterPath path(const QRectF& rect);

} // namespace velmora::LogoShape
