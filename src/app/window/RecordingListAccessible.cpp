#include "app/window/RecordingListAccessible.h"

#include "app/design/QuickItemAccessibility.h"
#include "app/window/RecordingTable.h"

#include <QHash>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <mutex>

namespace velmora {
namespace {

// The list views attached, with their tables. Main thread only, as the
// views are.
QHash<QObject*, QPointer<RecordingTable>>& attached() {
  static QHash<QObject*, QPointer<RecordingTable>> lists;
  return lists;
}

QAccessibleInterface* attachedList(const QString&, QObject* object) {
  const auto found = attached().constFind(object);
  if (found == attached().constEnd() || !*found) return nullptr;
  return new RecordingListAccessible(static_cast<QQuickItem*>(object), *found);
}

// The items under `item` that a screen reader reaches, in order; an item
// that it does not reach lends it its own.
void collectAccessible(const QQuickItem* item, QList<QQuickItem*>& found) {
  for (auto* child : item->childItems()) {
    if (QAccessible::queryAccessibleInterface(child))
      found.append(child);
    else
      collectAccessible(child, found);
  }
}

} // namespace

void RecordingListAccessible::attach(QQuickItem* list, RecordingTable* table) {
  if (!list || !table) return;
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(attachedList); });
  if (attached().contains(list)) return;
  attached().insert(list, table);
  QObject::connect(list, &QObject::destroyed, [list] { attached().remove(list); });
  // The interface made before, when the list could not be told apart yet.
  auto* before = QAccessible::queryAccessibleInterface(list);
  if (before && !dynamic_cast<RecordingListAccessible*>(before))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(before));
}

RecordingListAccessible::RecordingListAccessible(QQuickItem* list, RecordingTable* table)
    : QAccessibleObject(list), table_(table) {}

QQuickItem* RecordingListAccessible::list() const { return static_cast<QQuickItem*>(object()); }

void* RecordingListAccessible::interface_cast(QAccessible::InterfaceType type) {
  return type == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface*>(this) : nullptr;
}

QWindow* RecordingListAccessible::window() const { return list()->window(); }

QAccessibleInterface* RecordingListAccessible::parent() const {
  return QuickItemAccessibility::parent(list());
}

QList<QQuickItem*> RecordingListAccessible::accessibleChildren() const {
  QList<QQuickItem*> found;
  collectAccessible(list(), found);
  return found;
}

QAccessibleInterface* RecordingListAccessible::child(int index) const {
  const auto children = accessibleChildren();
  return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index])
                                               : nullptr;
}

int RecordingListAccessible::childCount() const { return static_cast<int>(accessibleChildren().size()); }

int RecordingListAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (!child) return -1;
  return static_cast<int>(accessibleChildren().indexOf(qobject_cast<QQuickItem*>(child->object())));
}

QString RecordingListAccessible::text(QAccessible::Text kind) const {
  return QuickItemAccessibility::viewText(list(), kind);
}

QRect RecordingListAccessible::rect() const { return QuickItemAccessibility::rect(list()); }

QAccessible::Role RecordingListAccessible::role() const { return QAccessible::List; }

QAccessible::State RecordingListAccessible::state() const {
  QAccessible::State state;
  state.focusable = true;
  state.focused = list()->hasActiveFocus();
  state.multiSelectable = true;
  state.invisible = !list()->isVisible();
  state.offscreen = state.invisible;
  state.disabled = !list()->isEnabled();
  return state;
}

QAccessibleInterface* RecordingListAccessible::cellAt(int row, int column) const {
  if (column != 0 || row < 0 || row >= rowCount()) return nullptr;
  QQuickItem* made = nullptr;
  QMetaObject::invokeMethod(list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, made), Q_ARG(int, row));
  return made ? QAccessible::queryAccessibleInterface(made) : nullptr;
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
  std::sort(rows.begin(), rows.end());
  return rows;
}

bool RecordingListAccessible::isRowSelected(int row) const {
  return row >= 0 && row < rowCount() && table_->index(row).data(RecordingTable::SelectedRole).toBool();
}

} // namespace velmora
