#pragma once

#include <QAccessibleObject>
#include <QPointer>

class QQuickItem;

namespace velmora {

class RecordingTable;

// What a screen reader reaches of the list view of a RecordingTable: the
// list with the rows the view has made (those in sight and a few more),
// which tells as a table of one column every row of the table and which
// of them are selected, so that a list of 526 recordings is said to hold
// 526 rather than the rows made.
class RecordingListAccessible : public QAccessibleObject, public QAccessibleTableInterface {
public:
  // From now on `list` is told so. What a screen reader was told of it
  // before (its rows unknown while it was being made) is dropped.
  static void attach(QQuickItem* list, RecordingTable* table);

  RecordingListAccessible(QQuickItem* list, RecordingTable* table);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QString text(QAccessible::Text kind) const override;
  QRect rect() const override;
  QAccessible::Role role() const override;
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
  QQuickItem* list() const;
  // The items under the list that a screen reader reaches, in order: the
  // rows and the scroll bar.
  QList<QQuickItem*> accessibleChildren() const;

  QPointer<RecordingTable> table_;
};

} // namespace velmora
