#include "app/design/MaskedFieldAccessible.h"

#include <QQuickItem>

#include <algorithm>

namespace velmora {
namespace {

// The bullet that stands for each typed character.
constexpr QChar bullet(0x2022);

} // namespace

MaskedFieldAccessible::MaskedFieldAccessible(QQuickItem* field) : QuickItemAccessible(field) {}

int MaskedFieldAccessible::intProperty(const char* name) const { return item()->property(name).toInt(); }

void* MaskedFieldAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
  return nullptr;
}

QAccessible::State MaskedFieldAccessible::state() const {
  auto state = QuickItemAccessible::state();
  state.editable = true;
  state.passwordEdit = true;
  state.focusable = true;
  return state;
}

void MaskedFieldAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  const bool selected = selectionIndex == 0 && selectionCount() == 1;
  *startOffset = selected ? intProperty("selectionStart") : 0;
  *endOffset = selected ? intProperty("selectionEnd") : 0;
}

int MaskedFieldAccessible::selectionCount() const {
  return intProperty("selectionEnd") > intProperty("selectionStart") ? 1 : 0;
}

void MaskedFieldAccessible::addSelection(int startOffset, int endOffset) {
  setSelection(0, startOffset, endOffset);
}

void MaskedFieldAccessible::removeSelection(int selectionIndex) {
  if (selectionIndex == 0) QMetaObject::invokeMethod(item(), "deselect");
}

void MaskedFieldAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
  if (selectionIndex != 0) return;
  QMetaObject::invokeMethod(item(), "select", Q_ARG(int, startOffset), Q_ARG(int, endOffset));
}

int MaskedFieldAccessible::cursorPosition() const { return intProperty("cursorPosition"); }

void MaskedFieldAccessible::setCursorPosition(int position) {
  item()->setProperty("cursorPosition", std::clamp(position, 0, characterCount()));
}

QString MaskedFieldAccessible::text(int startOffset, int endOffset) const {
  const int count = characterCount();
  const int from = std::clamp(startOffset, 0, count);
  const int to = endOffset < 0 ? count : std::clamp(endOffset, from, count);
  return QString(to - from, bullet);
}

int MaskedFieldAccessible::characterCount() const { return intProperty("length"); }

QString MaskedFieldAccessible::attributes(int, int* startOffset, int* endOffset) const {
  *startOffset = 0;
  *endOffset = characterCount();
  return {};
}

QStringList MaskedFieldAccessible::actionNames() const { return {setFocusAction()}; }

void MaskedFieldAccessible::doAction(const QString& actionName) {
  if (actionName == setFocusAction()) item()->forceActiveFocus(Qt::OtherFocusReason);
}

} // namespace velmora
