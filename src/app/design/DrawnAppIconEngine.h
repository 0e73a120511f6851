#pragma once

#include <QIconEngine>

namespace velmora {

// The application's own drawing of its icon (AppIcons::applicationImage),
// drawn at the size asked for when it is asked for. A window icon made of
// every bitmap size drawn ahead costs each launch the drawing and keeps the
// bitmaps, though the theme's icon is used where there is one and most
// platforms ask for one size or none.
class DrawnAppIconEngine : public QIconEngine {
public:
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
  QIconEngine* clone() const override;
  QString key() const override;
};

} // namespace velmora
