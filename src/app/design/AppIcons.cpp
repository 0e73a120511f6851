/*
 * Draws the application's icon and the tray's symbolic icons from the shapes in MarkShape and
 * writes them into an icon theme folder. SVG documents are put together as text, with
 * svgPathData() turning a painter path into path commands, while the bitmaps are painted directly
 * with QPainter. write() goes through all sizes and states and takes each file's name from the
 * same functions that name the icons elsewhere, so that files and lookups agree.
 */
#include "app/design/AppIcons.h"

#include "app/design/MarkShape.h"
#include "core/foundation/Installation.h"

#include <QColor>
#include <QFile>
#include <QPainter>

#include <stdexcept>

namespace velmora::AppIcons {

namespace {

// Theme.qml's accent in the light appearance.
constexpr auto tileColour = "#0A64D8";
// The colour of symbolic icons that desktops replace with their own.
constexpr auto symbolicColour = "#2e3436";
// The tile's corner radius in the mark's design units.
constexpr double tileRadius = 40;

// Six significant digits without trailing zeros, and a decimal point in any locale, as SVG needs:
// 40.0 becomes "40" and 12.3456789 becomes "12.3457".
QString number(double value) { return QString::number(value, 'g', 6); }

QString point(QPointF at) { return number(at.x()) + ' ' + number(at.y()); }

QString stateSuffix(IconState state) {
  switch (state) {
  case IconState::idle:
    return {};
  case IconState::busy:
    return QStringLiteral("-busy");
  case IconState::needsAttention:
    return QStringLiteral("-attention");
  case IconState::recording:
    return QStringLiteral("-recording");
  }
  // Reached only by a value outside the enumeration, which is named like the idle state.
  return {};
}

QByteArray document(const QString& body) {
  const QString size = number(MarkShape::designSize);
  // The size is filled in before the body is appended, so a percent sign in the body is not taken
  // for a placeholder.
  return (QStringLiteral(
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 %1\">")
              .arg(size) +
          body + QStringLiteral("</svg>\n"))
      .toUtf8();
}

QString filledPath(const QPainterPath& path, const QString& colour) {
  // With the nonzero rule, parts of the path that overlap and run in the same direction stay
  // filled instead of cutting holes into each other.
  return QStringLiteral("<path fill=\"%1\" fill-rule=\"nonzero\" d=\"%2\"/>").arg(colour, svgPathData(path));
}

void writeFile(const std::filesystem::path& path, const QByteArray& contents) {
  // A failure here throws std::filesystem::filesystem_error, which is a std::runtime_error as
  // well, so callers need only one handler.
  std::filesystem::create_directories(path.parent_path());
  QFile file(QString::fromStdString(path.string()));
  // Truncating drops the rest of a longer file from an earlier run.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
    throw std::runtime_error("cannot write " + path.string());
}

void writeImage(const std::filesystem::path& path, const QImage& image) {
  std::filesystem::create_directories(path.parent_path());
  if (!image.save(QString::fromStdString(path.string()), "PNG"))
    throw std::runtime_error("cannot write " + path.string());
}

} // namespace

QString applicationIconName() { return QString::fromUtf8(Installation::applicationId); }

QString trayIconName(IconState state) {
  // The state goes before "-symbolic", since desktops recognise a recolourable icon by that
  // ending: recording gives the application id followed by "-recording-symbolic".
  return applicationIconName() + stateSuffix(state) + QStringLiteral("-symbolic");
}

QString svgPathData(const QPainterPath& path) {
  QString data;
  for (int i = 0; i < path.elementCount(); ++i) {
    const auto element = path.elementAt(i);
    // Commands are separated by one space, with none in front of the first: a move to (0, 0) and a
    // line to (10, 5) give "M0 0 L10 5".
    if (!data.isEmpty() && element.type != QPainterPath::CurveToDataElement) data += ' ';
    switch (element.type) {
    case QPainterPath::MoveToElement:
      data += QStringLiteral("M") + point(element);
      break;
    case QPainterPath::LineToElement:
      data += QStringLiteral("L") + point(element);
      break;
    case QPainterPath::CurveToElement:
      // A cubic curve's two further points follow as data elements.
      data += QStringLiteral("C") + point(element) + ' ' + point(path.elementAt(i + 1)) + ' ' +
              point(path.elementAt(i + 2));
      // Skips the two data elements just written. A curve at index 1 uses 2 and 3 as well, and the
      // loop goes on at 4.
      i += 2;
      break;
    case QPainterPath::CurveToDataElement:
      break;
    }
  }
  return data;
}

QByteArray applicationIcon() {
  const QString size = number(MarkShape::designSize);
  const QString tile = QStringLiteral("<rect width=\"%1\" height=\"%1\" rx=\"%2\" fill=\"%3\"/>")
                           .arg(size, number(tileRadius), QString::fromLatin1(tileColour));
  // The tile comes first because SVG paints in document order, and the white mark has to lie on
  // top.
  return document(tile + filledPath(MarkShape::design(IconState::idle), QStringLiteral("#FFFFFF")));
}

QImage applicationImage(int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so the corners outside the rounded tile would show
  // garbage without this.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const double scale = pixels / MarkShape::designSize;
  // Everything after this is given in design units: at a scale of 0.25 the corner radius of 40
  // comes out as 10 pixels.
  painter.scale(scale, scale);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(QString::fromLatin1(tileColour)));
  painter.drawRoundedRect(QRectF(0, 0, MarkShape::designSize, MarkShape::designSize), tileRadius, tileRadius);
  painter.fillPath(MarkShape::design(IconState::idle, pixels < MarkShape::smallIconPixels), Qt::white);
  // Painting has to be finished before the image is handed out, as the painter would otherwise
  // still be active on it.
  painter.end();
  return image;
}

QByteArray trayIcon(IconState state) {
  // Passing true asks for the small drawing whatever size the tray shows, since this one document
  // serves all of them.
  return document(filledPath(MarkShape::design(state, true), QString::fromLatin1(symbolicColour)));
}

// Existing files are overwritten. The first failure throws and leaves the files written before it
// in place.
void write(const std::filesystem::path& themeFolder) {
  writeFile(themeFolder / "scalable" / "apps" / (applicationIconName().toStdString() + ".svg"),
            applicationIcon());
  // A size of 16 goes to "16x16/apps" under the theme folder.
  for (const int pixels : bitmapSizes) {
    const auto size = std::to_string(pixels);
    writeImage(themeFolder / (size + "x" + size) / "apps" / (applicationIconName().toStdString() + ".png"),
               applicationImage(pixels));
  }
  for (const auto state : allIconStates)
    writeFile(themeFolder / "symbolic" / "apps" / (trayIconName(state).toStdString() + ".svg"),
              trayIcon(state));
}

} // namespace velmora::AppIcons
