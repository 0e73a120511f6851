#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the tray panel opens: under the tray icon (over it when the icon
// sits in the lower half of the screen), centred on it, when the desktop
// tells where the icon is; else near the top-right corner of the screen.
// Always inside the screen's available area.
namespace velmora::PanelPlacement {

// The gap between the panel and the icon, and between the panel and the
// screen's corner when the icon's place is unknown.
inline constexpr int iconGap = 4;
inline constexpr int cornerMargin = 8;

// The panel's top-left corner. `trayIcon` is the icon's geometry as the
// desktop reports it, empty when unknown; `available` is the available
// geometry of the screen the panel opens on.
QPoint position(QSize panel, QRect trayIcon, QRect available);

} // namespace velmora::PanelPlacement
