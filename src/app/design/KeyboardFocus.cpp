#include "app/design/KeyboardFocus.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace velmora {

void KeyboardFocus::returnTo(QQuickItem* item) const {
  if (!item) return;
  QTimer::singleShot(0, item, [target = QPointer(item)] {
    if (target && target->isVisible() && target->isEnabled() && strayed(target))
      target->forceActiveFocus(Qt::OtherFocusReason);
  });
}

QQuickItem* KeyboardFocus::holder(const QQuickItem* near) {
  return near && near->window() ? near->window()->activeFocusItem() : nullptr;
}

bool KeyboardFocus::strayed(const QQuickItem* item) {
  if (!item || !item->window()) return false;
  const auto* focused = item->window()->activeFocusItem();
  return !focused || focused == item->window()->contentItem() || !focused->isVisible() ||
         focused->isAncestorOf(item);
}

} // namespace velmora
