#pragma once

#include "app/design/QuickItemAccessible.h"

#include <QHash>
#include <QPointer>

#include <memory>

class QQuickItem;

namespace velmora {

class RecordingTable;

// What a screen reader reaches of the list view of a RecordingTable: a list
// with an item for every row of the table, also for the rows the view has
// not made (those out of sight), then the list's own parts (its scroll
// bar); and a table of one column that tells its rows and which of them are
// selected. So a list of 526 recordings is said to hold 526 items, not the
// rows made.
class RecordingListAccessible : public QuickItemAccessible, public QAccessibleTableInterface {
public:
  // From now on `list` is told so.
  static void attach(QQuickItem* list, RecordingTable* table);

  RecordingListAccessible(QQuickItem* list, RecordingTable* table);
  ~RecordingListAccessible() override;

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessible::Role role() const override { return QAccessible::List; }
  QAccessible::State state() const override;

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override;
  int selectedCellCount() const override { return selectedRowCount(); }
  QList<QAccessibleInterface*> selectedCells() const override;
  QString columnDescription(int) const override { return {}; }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override;
  int columnCount() const override { return 1; }
  int rowCount() const override;
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override;
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override;
  // The selection changes by the keys and the pointer, as the view offers.
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
  // The row the view has made for `row`; null while it has made none.
  QQuickItem* madeRow(int row) const;
  // The list's accessible parts that are not rows.
  QList<QQuickItem*> ownParts() const;
  // The rows told for want of one made, by row. They stand for a row at
  // its place, so a change of the rows drops them.
  void dropUnmadeRows() const;

  QPointer<RecordingTable> table_;
  mutable QHash<int, QAccessible::Id> unmadeRows_;
  // Holds the connections to the table's changes for this interface's life.
  std::unique_ptr<QObject> watch_;
};

} // namespace velmora
