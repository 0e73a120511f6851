/*
 * Places a Qt Quick item in the accessibility tree and reports its extent, texts and states. Items
 * without an interface are skipped in both directions: parent() climbs past them and
 * accessibleChildren() descends through them, so that the two directions agree. The children are
 * not cached; child(), childCount() and indexOfChild() gather them anew on each call, so an index
 * holds only while the items stay as they are.
 */
#include "app/design/QuickItemAccessible.h"

#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>

namespace velmora {
namespace {

// The items under `item` that a screen reader reaches, in order; an item
// that it does not reach lends it its own.
void collectAccessible(const QQuickItem* item, QList<QQuickItem*>& found) {
  // A reachable child ends the descent, since its own interface lists what lies below it. A plain
  // row with two reachable buttons thus lends its parent two children, the buttons.
  for (auto* child : item->childItems()) {
    if (QAccessible::queryAccessibleInterface(child))
      found.append(child);
    else
      collectAccessible(child, found);
  }
}

} // namespace

QuickItemAccessible::QuickItemAccessible(QQuickItem* item) : QAccessibleObject(item) {}

QQuickItem* QuickItemAccessible::item() const { return static_cast<QQuickItem*>(object()); }

QWindow* QuickItemAccessible::window() const { return item()->window(); }

QAccessibleInterface* QuickItemAccessible::parent() const {
  const auto* content = item()->window() ? item()->window()->contentItem() : nullptr;
  for (auto* up = item()->parentItem(); up; up = up->parentItem()) {
    if (up == content) return QAccessible::queryAccessibleInterface(item()->window());
    if (auto* found = QAccessible::queryAccessibleInterface(up)) return found;
  }
  return nullptr;
}

QList<QQuickItem*> QuickItemAccessible::accessibleChildren() const {
  QList<QQuickItem*> found;
  collectAccessible(item(), found);
  return found;
}

QAccessibleInterface* QuickItemAccessible::child(int index) const {
  const auto children = accessibleChildren();
  return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index])
                                               : nullptr;
}

int QuickItemAccessible::childCount() const { return static_cast<int>(accessibleChildren().size()); }

int QuickItemAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (!child) return -1;
  // An interface whose object is no Quick item casts to null, which the list never holds, so the
  // answer is -1.
  return static_cast<int>(accessibleChildren().indexOf(qobject_cast<QQuickItem*>(child->object())));
}

QVariant QuickItemAccessible::accessibleProperty(const char* name) const {
  return QQmlProperty(item(), QStringLiteral("Accessible.") + QLatin1String(name), qmlContext(item())).read();
}

QString QuickItemAccessible::text(QAccessible::Text kind) const {
  switch (kind) {
  case QAccessible::Name:
    return accessibleProperty("name").toString();
  case QAccessible::Description:
    return accessibleProperty("description").toString();
  // The value among others stays empty here, which MaskedFieldAccessible needs to keep its text
  // unspoken.
  default:
    return {};
  }
}

// Goes from the item to the scene, then to the screen. In a window whose content begins at (100,
// 50), an item at (20, 30) of the scene lies at (120, 80). Without a window the rectangle is
// empty.
QRect QuickItemAccessible::onScreen(const QRectF& local) const {
  const auto* window = item()->window();
  if (!window) return {};
  const auto scene = item()->mapRectToScene(local).toRect();
  return {window->mapToGlobal(scene.topLeft()), scene.size()};
}

QRect QuickItemAccessible::rect() const { return onScreen(QRectF(0, 0, item()->width(), item()->height())); }

QAccessible::State QuickItemAccessible::state() const {
  QAccessible::State state;
  state.focusable = item()->activeFocusOnTab();
  state.focused = item()->hasActiveFocus();
  state.invisible = !item()->isVisible() || qFuzzyIsNull(item()->opacity()) || !item()->window();
  state.offscreen = state.invisible;
  state.disabled = !item()->isEnabled();
  return state;
}

} // namespace velmora
