#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The wordmark filled in one colour, fitted into the item and centred.
class LogoView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
  explicit LogoView(QQuickItem* parent = nullptr);

  const QColor& color() const { return color_; }
  void setColor(const QColor& color);

  void paint(QPainter* painter) override;

Q_SIGNALS:
  void colorChanged();

private:
  QColor color_ = Qt::black;
};

} // namespace velmora
