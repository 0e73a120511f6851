/*
 * Wraps child items into rows and reports the size those rows need. The static functions are plain
 * arithmetic: arrange splits sizes into rows, size measures the rows, and place turns them into
 * positions. The item gathers its children's implicit sizes in updatePolish and runs them through
 * these functions. Changes of spacing or width request that pass with polish instead of laying out
 * at once.
 */
#include "app/window/detail/ChipFlow.h"

#include "app/design/ChildLayout.h"

#include <algorithm>
#include <cmath>

namespace velmora {

std::vector<ChipFlow::Row> ChipFlow::arrange(const std::vector<QSizeF>& sizes, std::optional<double> width,
                                             double spacing) {
  // No candidate exceeds infinity, so an open width keeps everything on one row.
  const double available = width.value_or(INFINITY);
  std::vector<Row> rows;
  Row current;
  for (std::size_t index = 0; index < sizes.size(); ++index) {
    const auto& size = sizes[index];
    // With width 100, spacing 6 and items 40, 50 and 30 wide, the second makes 40 + 6 + 50 = 96
    // and stays; the third would make 132 and starts a row of width 30.
    double candidate = current.indices.empty() ? size.width() : current.width + spacing + size.width();
    // The first item of a row stays on it, however wide.
    if (candidate > available && !current.indices.empty()) {
      rows.push_back(std::move(current));
      current = Row{};
      candidate = size.width();
    }
    current.indices.push_back(index);
    current.width = candidate;
    current.height = std::max(current.height, size.height());
  }
  if (!current.indices.empty()) rows.push_back(std::move(current));
  return rows;
}

QSizeF ChipFlow::size(const std::vector<Row>& rows, double spacing) {
  double width = 0;
  double height = 0;
  for (const auto& row : rows) {
    width = std::max(width, row.width);
    height += row.height;
  }
  // The guard matters because size() is unsigned: for no rows, size() - 1 would wrap round to a
  // huge number.
  if (!rows.empty()) height += spacing * double(rows.size() - 1);
  return {width, height};
}

std::vector<QPointF> ChipFlow::place(const std::vector<QSizeF>& sizes, double width, double spacing) {
  std::vector<QPointF> origins(sizes.size());
  double y = 0;
  for (const auto& row : arrange(sizes, width, spacing)) {
    double x = 0;
    for (const auto index : row.indices) {
      // An item 20 high on a row 30 high sits 5 below the row's top.
      origins[index] = {x, y + (row.height - sizes[index].height()) * 0.5};
      x += sizes[index].width() + spacing;
    }
    y += row.height + spacing;
  }
  return origins;
}

ChipFlow::ChipFlow(QQuickItem* parent) : QQuickItem(parent) {}

void ChipFlow::setSpacing(double spacing) {
  if (spacing == spacing_) return;
  spacing_ = spacing;
  polish();
  Q_EMIT spacingChanged();
}

void ChipFlow::updatePolish() {
  const auto items = ChildLayout::placed(*this);
  std::vector<QSizeF> wanted;
  for (auto* item : items) wanted.emplace_back(item->implicitWidth(), item->implicitHeight());
  // Wide enough for one row; as high as the rows of the width it was given.
  const auto available = widthValid() && width() > 0 ? std::optional(width()) : std::nullopt;
  // An item wider than that (a chip with a long name) gets just that width
  // and cuts its own text, rather than running past the item's edge.
  auto sizes = wanted;
  if (available)
    for (auto& size : sizes) size.setWidth(std::min(size.width(), *available));
  // The implicit width comes from the uncut sizes on an open width, so it does not shrink with the
  // width the item was given; the height comes from the cut sizes at that width.
  setImplicitSize(size(arrange(wanted, std::nullopt, spacing_), spacing_).width(),
                  size(arrange(sizes, available, spacing_), spacing_).height());
  const auto origins = place(sizes, available.value_or(INFINITY), spacing_);
  for (std::size_t index = 0; index < items.size(); ++index) {
    items[index]->setPosition(origins[index]);
    items[index]->setSize(sizes[index]);
  }
}

void ChipFlow::itemChange(ItemChange change, const ItemChangeData& data) {
  ChildLayout::follow(*this, change, data);
  QQuickItem::itemChange(change, data);
}

void ChipFlow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // Rows depend on the width alone, so a change of height, such as one that follows the implicit
  // height set above, asks for no new layout.
  if (newGeometry.width() != oldGeometry.width()) polish();
}

} // namespace velmora
