/*
 * An event filter on the application remembers whether the last press was a key or a pointer, and
 * that one flag picks the focus reason whenever focus is given. A direct request acts at once; a
 * return is deferred through the event loop and checks again before each move that the focus is
 * still astray.
 */
#include "app/design/KeyboardFocus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace velmora {

namespace {

bool takesKeys(const QQuickItem* item) { return item && item->isVisible() && item->isEnabled(); }

} // namespace

KeyboardFocus::KeyboardFocus(QObject* parent) : QObject(parent) {
  // Installed on the application object, the filter sees the events of all its windows before
  // their receivers do.
  if (auto* application = QCoreApplication::instance()) application->installEventFilter(this);
}

bool KeyboardFocus::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
  case QEvent::KeyPress:
    byKeyboard_ = true;
    break;
  case QEvent::MouseButtonPress:
  case QEvent::TouchBegin:
  case QEvent::TabletPress:
    byKeyboard_ = false;
    break;
  default:
    break;
  }
  // False passes the event on to its receiver; the filter only watches.
  return false;
}

// A control shows its ring for focus that came by Tab.
Qt::FocusReason KeyboardFocus::reason() const {
  return byKeyboard_ ? Qt::TabFocusReason : Qt::OtherFocusReason;
}

void KeyboardFocus::put(QQuickItem* item) const {
  if (item) item->forceActiveFocus(reason());
}

void KeyboardFocus::returnTo(QQuickItem* item) const {
  if (!item) return;
  QTimer::singleShot(0, item, [this, target = QPointer(item)] {
    if (!target || !strayed(target)) return;
    if (takesKeys(target)) return put(target);
    // Later still, so that a control another view gives the keys to now
    // takes them first.
    QTimer::singleShot(0, target, [this, target] {
      if (!target || !strayed(target)) return;
      auto* before = target->nextItemInFocusChain(false);
      // With no other item to go to, the chain leads back to the target itself, which cannot take
      // the keys.
      if (takesKeys(before) && before != target) put(before);
    });
  });
}

QQuickItem* KeyboardFocus::holder(const QQuickItem* near) {
  return near && near->window() ? near->window()->activeFocusItem() : nullptr;
}

bool KeyboardFocus::strayed(const QQuickItem* item) {
  if (!item || !item->window()) return false;
  const auto* focused = item->window()->activeFocusItem();
  // An item is not its own ancestor, so a visible control that already holds the focus does not
  // count as astray.
  return !focused || focused == item->window()->contentItem() || !focused->isVisible() ||
         focused->isAncestorOf(item);
}

} // namespace velmora
