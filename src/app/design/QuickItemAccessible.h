#pragma once

#include <QAccessibleObject>

class QQuickItem;

namespace velmora {

// What a screen reader reaches of a Qt Quick item through an interface of
// the application's own, where Qt Quick's says too little: the item's place
// among the accessible items of its window, its extent, the name and
// description of its Accessible properties and the states every item has.
// Each kind adds its role and interfaces.
class QuickItemAccessible : public QAccessibleObject {
public:
  explicit QuickItemAccessible(QQuickItem* item);

  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QString text(QAccessible::Text kind) const override;
  QRect rect() const override;
  QAccessible::State state() const override;

protected:
  QQuickItem* item() const;
  // The items under the item that a screen reader reaches, in order.
  QList<QQuickItem*> accessibleChildren() const;
  // A rectangle of the item's own coordinates on the screen.
  QRect onScreen(const QRectF& local) const;
  // A property of the item's Accessible attached object ("name").
  QVariant accessibleProperty(const char* name) const;
};

} // namespace velmora
