/*
 * Answers three questions about a Qt Quick item and keeps no state: its accessible parent, its
 * screen rectangle and its spoken name or description. Each call reads the live item, so an answer
 * holds only until the item moves, is reparented or is renamed.
 */
#include "app/design/QuickItemAccessibility.h"

#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>

namespace velmora {

QAccessibleInterface* QuickItemAccessibility::parent(const QQuickItem* item) {
  const auto* content = item->window() ? item->window()->contentItem() : nullptr;
  for (auto* up = item->parentItem(); up; up = up->parentItem()) {
    // The content item is the root of the window's items, so reaching it means that no item on the
    // way had an interface and the window is the parent.
    if (up == content) return QAccessible::queryAccessibleInterface(item->window());
    if (auto* found = QAccessible::queryAccessibleInterface(up)) return found;
  }
  return nullptr;
}

QRect QuickItemAccessibility::rect(const QQuickItem* item) {
  const auto* window = item->window();
  if (!window) return {};
  const auto scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect();
  return {window->mapToGlobal(scene.topLeft()), scene.size()};
}

QString QuickItemAccessibility::viewText(QQuickItem* item, QAccessible::Text kind) {
  const char* property = kind == QAccessible::Name          ? "Accessible.name"
                         : kind == QAccessible::Description ? "Accessible.description"
                                                            : nullptr;
  if (!property) return {};
  return QQmlProperty(item, QString::fromLatin1(property), qmlContext(item)).read().toString();
}

} // namespace velmora
