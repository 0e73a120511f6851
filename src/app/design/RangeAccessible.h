#pragma once

#include "app/design/QuickItemAccessible.h"

namespace velmora {

// An item that shows a number within a range (a progress bar, a stepper)
// as a screen reader reads it: its role and its `value` within its `from`
// and `to`, which Qt Quick 6.4 does not offer for these items (a progress
// bar sends the value's changes all the same). The number is read, not set:
// the item's own controls change it.
class RangeAccessible : public QuickItemAccessible, public QAccessibleValueInterface {
public:
  RangeAccessible(QQuickItem* item, QAccessible::Role role);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::Role role() const override { return role_; }
  // Read as one control: its parts (a stepper's arrows) are not told apart.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }

  QVariant currentValue() const override;
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override;
  QVariant minimumValue() const override;
  QVariant minimumStepSize() const override;

private:
  QAccessible::Role role_;
};

} // namespace velmora
