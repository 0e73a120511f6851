/*
 * Answers a screen reader for one table row known only by its number, reading name and selection
 * from the table at each call, so it holds no texts that could go stale.
 */
#include "app/window/RecordingRowAccessible.h"

#include "app/window/RecordingTable.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace velmora {

RecordingRowAccessible::RecordingRowAccessible(QQuickItem* list, RecordingTable* table, int row)
    : list_(list), table_(table), row_(row) {}

// The row number is not updated, so it turns invalid when the table shrinks: row 9 of a table now
// 9 rows long.
bool RecordingRowAccessible::isValid() const { return list_ && table_ && row_ < table_->rowCount(); }

QWindow* RecordingRowAccessible::window() const { return list_ ? list_->window() : nullptr; }

QAccessibleInterface* RecordingRowAccessible::parent() const {
  return list_ ? QAccessible::queryAccessibleInterface(list_) : nullptr;
}

QString RecordingRowAccessible::text(QAccessible::Text kind) const {
  if (kind != QAccessible::Name || !isValid()) return {};
  return table_->index(row_).data(RecordingTable::SpokenRole).toString();
}

QAccessible::State RecordingRowAccessible::state() const {
  QAccessible::State state;
  state.selectable = true;
  state.focusable = true;
  state.offscreen = true;
  state.selected = isValid() && table_->index(row_).data(RecordingTable::SelectedRole).toBool();
  return state;
}

} // namespace velmora
