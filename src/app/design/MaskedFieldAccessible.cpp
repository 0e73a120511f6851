#include "app/design/MaskedFieldAccessible.h"

#include "app/design/QuickItemAccessibility.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace velmora {
namespace {

// The bullet that stands for each typed character.
constexpr QChar bullet(0x2022);

// The masked fields attached. Main thread only, as the fields are.
QSet<QObject*>& attached() {
  static QSet<QObject*> fields;
  return fields;
}

QAccessibleInterface* attachedField(const QString&, QObject* object) {
  if (!attached().contains(object)) return nullptr;
  return new MaskedFieldAccessible(static_cast<QQuickItem*>(object));
}

} // namespace

void MaskedFieldAccessible::attach(QQuickItem* field) {
  if (!field) return;
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(attachedField); });
  if (attached().contains(field)) return;
  attached().insert(field);
  QObject::connect(field, &QObject::destroyed, [field] { attached().remove(field); });
  auto* before = QAccessible::queryAccessibleInterface(field);
  if (before && !dynamic_cast<MaskedFieldAccessible*>(before))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(before));
}

MaskedFieldAccessible::MaskedFieldAccessible(QQuickItem* field) : QAccessibleObject(field) {}

QQuickItem* MaskedFieldAccessible::field() const { return static_cast<QQuickItem*>(object()); }

int MaskedFieldAccessible::intProperty(const char* name) const { return field()->property(name).toInt(); }

void* MaskedFieldAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
  return nullptr;
}

QWindow* MaskedFieldAccessible::window() const { return field()->window(); }

QAccessibleInterface* MaskedFieldAccessible::parent() const {
  return QuickItemAccessibility::parent(field());
}

// The name and the description the view gives; never the value, which is the key.
QString MaskedFieldAccessible::text(QAccessible::Text kind) const {
  return QuickItemAccessibility::viewText(field(), kind);
}

QRect MaskedFieldAccessible::rect() const { return QuickItemAccessibility::rect(field()); }

QAccessible::State MaskedFieldAccessible::state() const {
  QAccessible::State state;
  state.editable = true;
  state.passwordEdit = true;
  state.focusable = true;
  state.focused = field()->hasActiveFocus();
  state.invisible = !field()->isVisible();
  state.offscreen = state.invisible;
  state.disabled = !field()->isEnabled();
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
  if (selectionIndex == 0) QMetaObject::invokeMethod(field(), "deselect");
}

void MaskedFieldAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
  if (selectionIndex != 0) return;
  QMetaObject::invokeMethod(field(), "select", Q_ARG(int, startOffset), Q_ARG(int, endOffset));
}

int MaskedFieldAccessible::cursorPosition() const { return intProperty("cursorPosition"); }

void MaskedFieldAccessible::setCursorPosition(int position) {
  field()->setProperty("cursorPosition", std::clamp(position, 0, characterCount()));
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
  if (actionName == setFocusAction()) field()->forceActiveFocus(Qt::OtherFocusReason);
}

} // namespace velmora
