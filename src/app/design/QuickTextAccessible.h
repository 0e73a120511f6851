#pragma once

#include "app/design/QuickItemAccessible.h"

#include <utility>

namespace velmora {

// A text item of Qt Quick (a TextInput, a TextEdit) with a text interface of
// the application's own: its caret, its one selection and its length, read
// from and written to the item's own properties and methods. Each kind says
// what its characters are and where they lie.
class QuickTextAccessible : public QuickItemAccessible, public QAccessibleTextInterface {
public:
  using QuickItemAccessible::QuickItemAccessible;

  void* interface_cast(QAccessible::InterfaceType type) override;
  // The characters are its content, not parts of their own.
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  using QuickItemAccessible::text;

  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int startOffset, int endOffset) override;
  void removeSelection(int selectionIndex) override;
  void setSelection(int selectionIndex, int startOffset, int endOffset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  int characterCount() const override;
  // The item and the view around it keep what is read in sight.
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

protected:
  int intProperty(const char* name) const;
  // The offsets of a text request within the text, start not after end; an
  // end of -1 stands for the end, as the accessibility bus says it.
  std::pair<int, int> range(int startOffset, int endOffset) const;
};

} // namespace velmora
