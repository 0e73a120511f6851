#pragma once

#include <QAccessibleInterface>
#include <QPointer>

class QQuickItem;

namespace velmora {

class RecordingTable;

// A row of the recordings list that the view has not made (out of sight),
// as a screen reader reaches it among the list's items: its texts, and
// whether it is selected.
class RecordingRowAccessible : public QAccessibleInterface {
public:
  RecordingRowAccessible(QQuickItem* list, RecordingTable* table, int row);

  bool isValid() const override;
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text kind) const override;
  void setText(QAccessible::Text, const QString&) override {}
  // Out of sight, it has no place on the screen.
  QRect rect() const override { return {}; }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override;

private:
  QPointer<QQuickItem> list_;
  QPointer<RecordingTable> table_;
  int row_;
};

} // namespace velmora
