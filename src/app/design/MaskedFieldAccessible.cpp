/*
 * Presents a text field to assistive technology as a password field: its text reads as bullets,
 * which tell the length but not the characters, and its one action gives it the keyboard.
 */
#include "app/design/MaskedFieldAccessible.h"

#include <QQuickItem>

namespace velmora {
namespace {

// The bullet that stands for each typed character.
constexpr QChar bullet(0x2022);

} // namespace

MaskedFieldAccessible::MaskedFieldAccessible(QQuickItem* field) : QuickTextAccessible(field) {}

void* MaskedFieldAccessible::interface_cast(QAccessible::InterfaceType type) {
  // The cast must name the interface, because the caller reads the untyped pointer as exactly that
  // base.
  if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
  return QuickTextAccessible::interface_cast(type);
}

QAccessible::State MaskedFieldAccessible::state() const {
  auto state = QuickItemAccessible::state();
  state.editable = true;
  state.passwordEdit = true;
  state.focusable = true;
  return state;
}

QString MaskedFieldAccessible::text(int startOffset, int endOffset) const {
  const auto [from, to] = range(startOffset, endOffset);
  // One bullet for each position: from 2 to 5 gives three.
  return QString(to - from, bullet);
}

QStringList MaskedFieldAccessible::actionNames() const { return {setFocusAction()}; }

void MaskedFieldAccessible::doAction(const QString& actionName) {
  if (actionName == setFocusAction()) item()->forceActiveFocus(Qt::OtherFocusReason);
}

} // namespace velmora
