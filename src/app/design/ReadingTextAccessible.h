#pragma once

#include "app/design/QuickItemAccessible.h"

namespace velmora {

// Read-only running text (a TextEdit) in the role it gives itself (a
// paragraph, a heading) with a text interface, so that a screen reader reads
// its words by character, word and line and follows its caret and
// selection; Qt Quick 6.4 offers one only to an editable field.
class ReadingTextAccessible : public QuickItemAccessible, public QAccessibleTextInterface {
public:
  using QuickItemAccessible::QuickItemAccessible;

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  // The words are its content, not parts of their own.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }

  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int startOffset, int endOffset) override;
  void removeSelection(int selectionIndex) override;
  void setSelection(int selectionIndex, int startOffset, int endOffset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int startOffset, int endOffset) const override;
  using QuickItemAccessible::text;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  // The running text is shown whole by the view around it.
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override;
};

} // namespace velmora
