#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

// Lays its child items (the overview's cards) out in columns of equal width
// and rows of equal height, in the order they are given: as many columns of
// at least `minimumColumnWidth` as the width allows, `spacing` between them
// and between the rows; every card of a row gets the row's height, the
// tallest card's. Without a width of its own it is as wide as all cards side
// by side.
class CardGrid : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double minimumColumnWidth READ minimumColumnWidth WRITE setMinimumColumnWidth NOTIFY
                 minimumColumnWidthChanged)
  Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
  // The layout's arithmetic, apart from the items.
  struct Layout {
    int columns = 1;
    double columnWidth = 0;
    std::vector<double> rowHeights;
    double width = 0;
    double height = 0;

    // The top-leading corner of card `index`.
    QPointF origin(int index, double spacing) const;
  };
  // The height a card asks for at a width.
  using CardHeight = std::function<double(int index, double width)>;

  static int columns(double width, double minimumColumnWidth, double spacing, int count);
  // `width` is none when no finite width is proposed.
  static Layout layout(std::optional<double> width, double minimumColumnWidth, double spacing, int count,
                       const CardHeight& cardHeight);

  explicit CardGrid(QQuickItem* parent = nullptr);

  double minimumColumnWidth() const { return minimumColumnWidth_; }
  void setMinimumColumnWidth(double width);
  double spacing() const { return spacing_; }
  void setSpacing(double spacing);

Q_SIGNALS:
  void minimumColumnWidthChanged();
  void spacingChanged();

protected:
  void updatePolish() override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
  double minimumColumnWidth_ = 240;
  double spacing_ = 16;
};

} // namespace velmora
