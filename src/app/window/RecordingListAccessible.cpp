/*
 * Presents the recordings list to assistive technology as a table with its cells in column 0,
 * including rows for which the view has made no item. Children are numbered rows first, then the
 * list's other accessible parts. A row with an item answers through that item's interface; one
 * without gets a RecordingRowAccessible, registered on first request and kept by row number in
 * unmadeRows_. As these are tied to a place, changes to the table's rows or their order drop them.
 */
#include "app/window/RecordingListAccessible.h"

#include "app/design/AccessibleItems.h"
#include "app/window/RecordingRowAccessible.h"
#include "app/window/RecordingTable.h"

#include <QQuickItem>

#include <algorithm>
#include <utility>

namespace velmora {

void RecordingListAccessible::attach(QQuickItem* list, RecordingTable* table) {
  if (!list || !table) return;
  // The table is held weakly because this function may run after it is gone; no interface is made
  // then.
  AccessibleItems::tell(list, [table = QPointer(table)](QQuickItem* item) -> QAccessibleInterface* {
    return table ? new RecordingListAccessible(item, table) : nullptr;
  });
}

RecordingListAccessible::RecordingListAccessible(QQuickItem* list, RecordingTable* table)
    : QuickItemAccessible(list), table_(table), watch_(std::make_unique<QObject>()) {
  // The rows told for want of one made stand at their places.
  const auto drop = [this] { dropUnmadeRows(); };
  // watch_ is the context of these connections: it is destroyed with this interface, which cuts
  // them, so drop cannot run on a dead object.
  QObject::connect(table, &QAbstractItemModel::modelReset, watch_.get(), drop);
  QObject::connect(table, &QAbstractItemModel::layoutChanged, watch_.get(), drop);
  QObject::connect(table, &QAbstractItemModel::rowsInserted, watch_.get(), drop);
  QObject::connect(table, &QAbstractItemModel::rowsRemoved, watch_.get(), drop);
  QObject::connect(table, &QAbstractItemModel::rowsMoved, watch_.get(), drop);
}

RecordingListAccessible::~RecordingListAccessible() { dropUnmadeRows(); }

void RecordingListAccessible::dropUnmadeRows() const {
  // The map is emptied before the deletions, so it never holds an identifier whose interface is
  // already deleted.
  const auto rows = std::exchange(unmadeRows_, {});
  for (const auto id : rows) QAccessible::deleteAccessibleInterface(id);
}

void* RecordingListAccessible::interface_cast(QAccessible::InterfaceType type) {
  return type == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface*>(this) : nullptr;
}

QQuickItem* RecordingListAccessible::madeRow(int row) const {
  QQuickItem* made = nullptr;
  // Called by name through the meta-object; made stays null when the view has no item for the row.
  QMetaObject::invokeMethod(item(), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, made), Q_ARG(int, row));
  return made;
}

QList<QQuickItem*> RecordingListAccessible::ownParts() const {
  const auto* rows = item()->property("contentItem").value<QQuickItem*>();
  auto parts = accessibleChildren();
  // Items under contentItem belong to the rows, which rowCount already covers; keeping them would
  // count them twice.
  parts.removeIf([rows](const QQuickItem* part) { return rows && rows->isAncestorOf(part); });
  return parts;
}

QAccessibleInterface* RecordingListAccessible::child(int index) const {
  if (index < 0) return nullptr;
  if (index >= rowCount()) {
    const auto parts = ownParts();
    // With 5 rows, index 6 is part 1, the second of the list's own parts.
    const auto part = index - rowCount();
    return part < parts.size() ? QAccessible::queryAccessibleInterface(parts[part]) : nullptr;
  }
  if (auto* made = madeRow(index)) return QAccessible::queryAccessibleInterface(made);
  if (const auto told = unmadeRows_.constFind(index); told != unmadeRows_.constEnd())
    return QAccessible::accessibleInterface(*told);
  auto* unmade = new RecordingRowAccessible(item(), table_, index);
  unmadeRows_.insert(index, QAccessible::registerAccessibleInterface(unmade));
  return unmade;
}

int RecordingListAccessible::childCount() const { return rowCount() + static_cast<int>(ownParts().size()); }

int RecordingListAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (!child) return -1;
  if (auto* part = qobject_cast<QQuickItem*>(child->object())) {
    const auto* rows = item()->property("contentItem").value<QQuickItem*>();
    if (rows && rows->isAncestorOf(part)) {
      // A missing index property reads as 0, so the number counts only if the view gives this same
      // item back for that row.
      const int row = part->property("index").toInt();
      return madeRow(row) == part ? row : -1;
    }
    const auto at = ownParts().indexOf(part);
    return at < 0 ? -1 : rowCount() + static_cast<int>(at);
  }
  const auto id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
  return unmadeRows_.key(id, -1);
}

QAccessible::State RecordingListAccessible::state() const {
  auto state = QuickItemAccessible::state();
  state.focusable = true;
  state.multiSelectable = true;
  return state;
}

QAccessibleInterface* RecordingListAccessible::cellAt(int row, int column) const {
  // The range is checked here because child would answer a row past the end with one of the list's
  // other parts.
  return column == 0 && row >= 0 && row < rowCount() ? child(row) : nullptr;
}

QList<QAccessibleInterface*> RecordingListAccessible::selectedCells() const {
  QList<QAccessibleInterface*> cells;
  for (const int row : selectedRows())
    if (auto* cell = cellAt(row, 0)) cells.append(cell);
  return cells;
}

int RecordingListAccessible::selectedRowCount() const { return static_cast<int>(selectedRows().size()); }

int RecordingListAccessible::rowCount() const { return table_ ? table_->rowCount() : 0; }

QList<int> RecordingListAccessible::selectedRows() const {
  QList<int> rows;
  if (!table_) return rows;
  for (const auto& id : table_->selection()) rows.append(table_->rowOf(id));
  // The selection's own order need not be that of the rows.
  std::sort(rows.begin(), rows.end());
  return rows;
}

bool RecordingListAccessible::isRowSelected(int row) const {
  return row >= 0 && row < rowCount() && table_->index(row).data(RecordingTable::SelectedRole).toBool();
}

} // namespace velmora
