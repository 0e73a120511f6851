/*
 * Works out a wanted corner first, from the icon or from the screen's top-right corner, then
 * passes it through one clamp per axis, so both cases end inside the available area.
 */
#include "app/shell/PanelPlacement.h"

#include <algorithm>

namespace velmora::PanelPlacement {

namespace {

// Keeps [start, start + length) inside [low, low + room); a panel longer
// than the room starts at its beginning.
int clamped(int start, int length, int low, int room) {
  // On a 1920 wide area from 0, a 300 wide panel wanted at 1800 starts at 1620.
  return std::max(low, std::min(start, low + room - length));
}

QPoint inside(QPoint corner, QSize panel, QRect available) {
  return {clamped(corner.x(), panel.width(), available.left(), available.width()),
          clamped(corner.y(), panel.height(), available.top(), available.height())};
}

} // namespace

QPoint position(QSize panel, QRect trayIcon, QRect available) {
  if (trayIcon.isEmpty()) {
    // Left plus width is written out because QRect::right() is one pixel less.
    return inside(
        {available.left() + available.width() - panel.width() - cornerMargin, available.top() + cornerMargin},
        panel, available);
  }
  const int x = trayIcon.center().x() - panel.width() / 2;
  const bool iconInUpperHalf = trayIcon.center().y() < available.center().y();
  const int y = iconInUpperHalf ? trayIcon.top() + trayIcon.height() + iconGap
                                : trayIcon.top() - iconGap - panel.height();
  return inside({x, y}, panel, available);
}

} // namespace velmora::PanelPlacement
