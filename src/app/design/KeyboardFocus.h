#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace velmora {

// Gives the keyboard back to a control when what held the keys (a menu, a
// popover, an editor, a view made anew) closed or went away and left them
// with no control: the window's focus fell back to a scope around the
// control, to a hidden item, or to nothing.
class KeyboardFocus : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

public:
  using QObject::QObject;

  // Once the events in hand are handled (a closing menu or a removed editor
  // lets go of the focus only then): `item` takes the keys, unless another
  // control holds them by then or `item` is gone or hidden.
  Q_INVOKABLE void returnTo(QQuickItem* item) const;
  // The item that holds the keys in the window of `near`; null when none.
  Q_INVOKABLE static QQuickItem* holder(const QQuickItem* near);
  // Whether no control of the item's window holds the keys: the focus sits
  // on nothing, on a hidden item, or on an item around `item`.
  Q_INVOKABLE static bool strayed(const QQuickItem* item);
};

} // namespace velmora
