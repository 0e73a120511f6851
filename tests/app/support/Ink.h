#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>

namespace velmora::test {

// The rectangle of the pixels inside `area` that stand out clearly from
// `background`: what is drawn there, text or signs.
inline QRect inkWithin(const QImage& image, QRect area, QColor background) {
  QRect ink;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (std::abs(image.pixelColor(x, y).lightness() - background.lightness()) > 96)
        ink |= QRect(x, y, 1, 1);
  return ink;
}

} // namespace velmora::test
