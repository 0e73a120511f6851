#pragma once

#include "app/design/QuickTextAccessible.h"

namespace velmora {

// What a screen reader reaches of a masked text field (a key, a secret):
// its name, its state and a text of one bullet for each character typed,
// never the characters. Any program of the session may read the
// accessibility bus, so Qt Quick's own account of the field, which holds
// the typed text, is not given; of the item's texts only its name and
// description are, never its value, which is the key.
class MaskedFieldAccessible : public QuickTextAccessible, public QAccessibleActionInterface {
public:
  explicit MaskedFieldAccessible(QQuickItem* field);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::Role role() const override { return QAccessible::EditableText; }
  QAccessible::State state() const override;

  // Text: the bullets, placed nowhere.
  QString text(int startOffset, int endOffset) const override;
  using QuickTextAccessible::text;
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }

  // Actions: the focus, as a screen reader moves it.
  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

} // namespace velmora
