#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace velmora {

// Puts the keyboard on a control, with its focus ring when the user works
// by the keyboard (the last input was a key, not a click), as GTK and KDE
// show where the focus went; and gives the keyboard back to a control when
// what held the keys (a menu, a popover, an editor, an alert, a control
// that was hidden) went away and left them with no control: the window's
// focus fell back to a scope around the control, to a hidden item, or to
// nothing.
class KeyboardFocus : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

public:
  explicit KeyboardFocus(QObject* parent = nullptr);

  // `item` takes the keys now.
  Q_INVOKABLE void put(QQuickItem* item) const;
  // Once the events in hand are handled (a closing menu or a removed editor
  // lets go of the focus only then): `item` takes the keys, unless another
  // control holds them by then or `item` is gone. When `item` is hidden or
  // disabled by then, the control before it in the Tab order takes them,
  // unless another control took them meanwhile.
  Q_INVOKABLE void returnTo(QQuickItem* item) const;
  // The item that holds the keys in the window of `near`; null when none.
  Q_INVOKABLE static QQuickItem* holder(const QQuickItem* near);
  // Whether no control of the item's window holds the keys: the focus sits
  // on nothing, on a hidden item, or on an item around `item`.
  Q_INVOKABLE static bool strayed(const QQuickItem* item);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  Qt::FocusReason reason() const;

  // Whether the user's last input was a key.
  bool byKeyboard_ = false;
};

} // namespace velmora
