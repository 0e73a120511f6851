/*
 * Translates a screen reader's text requests into properties and methods of a Qt Quick text item,
 * reached by name so that TextInput and TextEdit share the code. The item itself holds caret,
 * selection and length; nothing is copied here. Offsets that would change the caret or the
 * selection are first clamped to the current length.
 */
#include "app/design/QuickTextAccessible.h"

#include <QQuickItem>

#include <algorithm>

namespace velmora {

// The cast picks the address of the text interface within the object, which differs from `this`
// under multiple inheritance and would be lost in the void pointer.
void* QuickTextAccessible::interface_cast(QAccessible::InterfaceType type) {
  return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
}

int QuickTextAccessible::intProperty(const char* name) const { return item()->property(name).toInt(); }

// With 10 characters, (3, -1) gives 3 to 10 and (8, 5) gives 5 to 5, an empty run. The end is
// settled first and is never negative, as std::clamp needs its upper bound not below 0.
std::pair<int, int> QuickTextAccessible::range(int startOffset, int endOffset) const {
  const int count = characterCount();
  const int end = endOffset < 0 ? count : std::min(endOffset, count);
  return {std::clamp(startOffset, 0, end), end};
}

void QuickTextAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  const bool selected = selectionIndex == 0 && selectionCount() == 1;
  *startOffset = selected ? intProperty("selectionStart") : 0;
  *endOffset = selected ? intProperty("selectionEnd") : 0;
}

int QuickTextAccessible::selectionCount() const {
  return intProperty("selectionEnd") > intProperty("selectionStart") ? 1 : 0;
}

void QuickTextAccessible::addSelection(int startOffset, int endOffset) {
  setSelection(0, startOffset, endOffset);
}

void QuickTextAccessible::removeSelection(int selectionIndex) {
  if (selectionIndex == 0) QMetaObject::invokeMethod(item(), "deselect");
}

void QuickTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
  if (selectionIndex != 0) return;
  const int count = characterCount();
  // The item ignores a selection with an end out of range, so both ends are clamped: with 5
  // characters, -3 to 9 selects 0 to 5.
  QMetaObject::invokeMethod(item(), "select", Q_ARG(int, std::clamp(startOffset, 0, count)),
                            Q_ARG(int, std::clamp(endOffset, 0, count)));
}

int QuickTextAccessible::cursorPosition() const { return intProperty("cursorPosition"); }

void QuickTextAccessible::setCursorPosition(int position) {
  item()->setProperty("cursorPosition", std::clamp(position, 0, characterCount()));
}

int QuickTextAccessible::characterCount() const { return intProperty("length"); }

QString QuickTextAccessible::attributes(int, int* startOffset, int* endOffset) const {
  // One run of one look: the text has no attributes of its own.
  *startOffset = 0;
  *endOffset = characterCount();
  return {};
}

} // namespace velmora
