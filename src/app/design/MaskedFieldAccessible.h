#pragma once

#include "app/design/QuickItemAccessible.h"

namespace velmora {

// What a screen reader reaches of a masked text field (a key, a secret):
// its name, its state and a text of one bullet for each character typed,
// never the characters. Any program of the session may read the
// accessibility bus, so Qt Quick's own account of the field, which holds
// the typed text, is not given; of the item's texts only its name and
// description are, never its value, which is the key.
class MaskedFieldAccessible : public QuickItemAccessible,
                              public QAccessibleTextInterface,
                              public QAccessibleActionInterface {
public:
  explicit MaskedFieldAccessible(QQuickItem* field);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  using QuickItemAccessible::text;
  QAccessible::Role role() const override { return QAccessible::EditableText; }
  QAccessible::State state() const override;

  // Text: the bullets.
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int startOffset, int endOffset) override;
  void removeSelection(int selectionIndex) override;
  void setSelection(int selectionIndex, int startOffset, int endOffset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int startOffset, int endOffset) const override;
  int characterCount() const override;
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

  // Actions: the focus, as a screen reader moves it.
  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
  int intProperty(const char* name) const;
};

} // namespace velmora
