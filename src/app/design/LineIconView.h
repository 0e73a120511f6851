#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// A line icon stroked in one colour with round ends and corners, filling a
// square of `size` points. Decoration only: the control or text beside it
// carries the meaning.
class LineIconView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // The icon's case name ("warning", "info", ...); an unknown name draws nothing.
  Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY iconChanged)
  Q_PROPERTY(double size READ size WRITE setSize NOTIFY sizeChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(double lineWidth READ lineWidth NOTIFY sizeChanged)

public:
  explicit LineIconView(QQuickItem* parent = nullptr);

  const QString& icon() const { return icon_; }
  void setIcon(const QString& icon);
  double size() const { return size_; }
  void setSize(double size);
  const QColor& color() const { return color_; }
  void setColor(const QColor& color);
  double lineWidth() const;

  void paint(QPainter* painter) override;

Q_SIGNALS:
  void iconChanged();
  void sizeChanged();
  void colorChanged();

private:
  QString icon_;
  double size_ = 16;
  QColor color_ = Qt::black;
};

} // namespace velmora
