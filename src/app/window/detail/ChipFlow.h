#pragma once

#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace velmora {

// Sets its visible child items side by side at their implicit sizes and
// starts a new row when the next one would pass the width; `spacing` lies
// between neighbours and between rows. It is implicitly as wide as one row
// of all its items and as high as its rows at the width it has.
class ChipFlow : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
  struct Row {
    std::vector<std::size_t> indices;
    double width = 0;
    double height = 0;
    bool operator==(const Row&) const = default;
  };

  // The rows of items of these sizes for a width; none is an open width.
  static std::vector<Row> arrange(const std::vector<QSizeF>& sizes, std::optional<double> width,
                                  double spacing);
  // The size the rows need: the widest row, the rows' heights with spacing between.
  static QSizeF size(const std::vector<Row>& rows, double spacing);
  // The top-leading corner of each item, rows at the left edge, each item
  // centred on its row's height.
  static std::vector<QPointF> place(const std::vector<QSizeF>& sizes, double width, double spacing);

  explicit ChipFlow(QQuickItem* parent = nullptr);

  double spacing() const { return spacing_; }
  void setSpacing(double spacing);

Q_SIGNALS:
  void spacingChanged();

protected:
  void updatePolish() override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
  double spacing_ = 6;
};

} // namespace velmora
