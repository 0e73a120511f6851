#pragma once

#include "app/design/IconState.h"

#include <QByteArray>
#include <QImage>
#include <QPainterPath>
#include <QString>

#include <array>
#include <filesystem>

namespace velmora::AppIcons {

// The application's icon in the hicolor theme: named after the application id.
QString applicationIconName();
// The tray's symbolic icon of a state, as the hicolor theme names it.
QString trayIconName(IconState state);

// Path data of an SVG document for a path: absolute M, L and C commands.
QString svgPathData(const QPainterPath& path);

// The application's icon as an SVG document: the quiet mark in white on a
// rounded tile of the accent colour.
QByteArray applicationIcon();
// The sides, in pixels, of the application's icon drawn as bitmaps, for the
// places that take no SVG (window lists, switchers, title bars).
inline constexpr std::array<int, 9> bitmapSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};
// The application's icon drawn `pixels` a side, as its SVG document draws
// it; below MarkShape::smallIconPixels with the mark's small drawing.
QImage applicationImage(int pixels);

// The tray's mark of a state as a symbolic SVG document, drawn as the tray
// draws it at its small sizes, in the one colour a desktop recolours.
QByteArray trayIcon(IconState state);

// Writes the icons under `themeFolder` laid out as the hicolor theme is
// (scalable/apps, NxN/apps, symbolic/apps); throws std::runtime_error.
void write(const std::filesystem::path& themeFolder);

} // namespace velmora::AppIcons
