/*
 * Offers an item's number to a screen reader through the value interface. The value and its bounds
 * are read from the QML properties by name on each call, so they follow the item without any
 * notice to this object. The role is fixed at construction and also decides the step.
 */
#include "app/design/RangeAccessible.h"

#include <QQuickItem>

namespace velmora {

RangeAccessible::RangeAccessible(QQuickItem* item, QAccessible::Role role)
    : QuickItemAccessible(item), role_(role) {}

void* RangeAccessible::interface_cast(QAccessible::InterfaceType type) {
  return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
}

QVariant RangeAccessible::currentValue() const { return item()->property("value"); }

QVariant RangeAccessible::maximumValue() const { return item()->property("to"); }

QVariant RangeAccessible::minimumValue() const { return item()->property("from"); }

// A stepper moves by whole numbers; a progress by any share.
QVariant RangeAccessible::minimumStepSize() const { return role_ == QAccessible::SpinBox ? 1.0 : 0.0; }

} // namespace velmora
