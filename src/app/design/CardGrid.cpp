/*
 * Arranges child items in a grid whose arithmetic is kept in static functions that touch no items.
 * Changes to a property, the width or a child only call polish(); Qt Quick then runs
 * updatePolish() once before the next frame. That pass measures each card at the column width,
 * places and sizes it, and reports the grid's own implicit size.
 */
#include "app/design/CardGrid.h"

#include "app/design/ChildLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velmora {

QPointF CardGrid::Layout::origin(int index, double spacing) const {
  // With 3 columns, card 4 falls in row 1 and column 1, so its y is the height of row 0 plus one
  // spacing.
  const int row = index / columns;
  const int column = index % columns;
  const double y = std::accumulate(rowHeights.begin(), rowHeights.begin() + row, 0.0,
                                   [&](double sum, double height) { return sum + height + spacing; });
  return {column * (columnWidth + spacing), y};
}

int CardGrid::columns(double width, double minimumColumnWidth, double spacing, int count) {
  // One spacing is added to the width because n columns have only n - 1 gaps. With a width of 800,
  // a minimum of 240 and a spacing of 16, 816 / 256 is 3.19, so 3 columns fit.
  const double fitting = std::floor((width + spacing) / (minimumColumnWidth + spacing));
  // No more columns than cards, but at least one even without cards, because the layout divides by
  // this number. A grid narrower than the minimum thus gets one column of its own width.
  return static_cast<int>(std::max(1.0, std::min(fitting, double(count))));
}

CardGrid::Layout CardGrid::layout(std::optional<double> width, double minimumColumnWidth, double spacing,
                                  int count, const CardHeight& cardHeight) {
  // Three cards of 240 with a spacing of 16 need 752, which columns() turns back into exactly 3.
  // Zero cards are handled apart, as the formula would give a negative width.
  const double natural = count == 0 ? 0 : count * minimumColumnWidth + spacing * (count - 1);
  Layout result;
  result.width = width && std::isfinite(*width) ? *width : natural;
  result.columns = columns(result.width, minimumColumnWidth, spacing, count);
  // What is left over widens the columns: at 800 with 3 columns, (800 - 32) / 3 gives 256 each.
  result.columnWidth = (result.width - spacing * (result.columns - 1)) / result.columns;
  for (int first = 0; first < count; first += result.columns) {
    double tallest = 0;
    // The last row may be short: with 5 cards in 3 columns it holds only cards 3 and 4.
    for (int index = first; index < std::min(count, first + result.columns); ++index)
      tallest = std::max(tallest, cardHeight(index, result.columnWidth));
    result.rowHeights.push_back(tallest);
  }
  const auto rows = static_cast<double>(result.rowHeights.size());
  result.height = std::accumulate(result.rowHeights.begin(), result.rowHeights.end(), 0.0) +
                  (rows > 0 ? spacing * (rows - 1) : 0);
  return result;
}

CardGrid::CardGrid(QQuickItem* parent) : QQuickItem(parent) {}

void CardGrid::setMinimumColumnWidth(double width) {
  // An unchanged value causes neither a new layout nor a signal that would set off bindings.
  if (width == minimumColumnWidth_) return;
  minimumColumnWidth_ = width;
  polish();
  Q_EMIT minimumColumnWidthChanged();
}

void CardGrid::setSpacing(double spacing) {
  if (spacing == spacing_) return;
  spacing_ = spacing;
  polish();
  Q_EMIT spacingChanged();
}

void CardGrid::updatePolish() {
  const auto items = ChildLayout::placed(*this);
  const auto count = static_cast<int>(items.size());
  const auto cardHeight = [&](int index, double width) {
    // The width is set before the height is read, because a card with wrapping text changes its
    // implicit height with its width.
    items[index]->setWidth(width);
    return items[index]->implicitHeight();
  };
  const auto natural =
      layout(std::nullopt, minimumColumnWidth_, spacing_, count, [](int, double) { return 0.0; });
  // Only the width of this first layout is used, hence the heights of zero. It does not depend on
  // the current width, so the implicit width cannot feed back into itself.
  setImplicitWidth(natural.width);
  // width() also returns the implicit width when none was set, so widthValid() decides whether
  // there is a width to keep to.
  const auto grid = layout(widthValid() ? std::optional(width()) : std::nullopt, minimumColumnWidth_,
                           spacing_, count, cardHeight);
  for (int index = 0; index < count; ++index) {
    items[index]->setPosition(grid.origin(index, spacing_));
    items[index]->setSize(QSizeF(grid.columnWidth, grid.rowHeights[index / grid.columns]));
  }
  setImplicitHeight(grid.height);
}

void CardGrid::itemChange(ItemChange change, const ItemChangeData& data) {
  ChildLayout::follow(*this, change, data);
  QQuickItem::itemChange(change, data);
}

void CardGrid::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  // Height is left out: it does not affect the arrangement, and updatePolish() itself changes it
  // through the implicit height.
  if (newGeometry.width() != oldGeometry.width()) polish();
  QQuickItem::geometryChange(newGeometry, oldGeometry);
}

} // namespace velmora
