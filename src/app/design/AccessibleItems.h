#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QAccessibleInterface;

namespace velmora {

// The items that a screen reader reaches through an interface of the
// application's own instead of Qt Quick's: each is told once complete, and
// what Qt Quick had made of it while it was being made (its role and
// properties not yet set) is dropped.
class AccessibleItems : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

public:
  // Makes the interface of an item told.
  using Maker = std::function<QAccessibleInterface*(QQuickItem*)>;

  using QObject::QObject;

  // From now on `item` reaches a screen reader through what `make` makes.
  static void tell(QQuickItem* item, Maker make);

  // Read-only running text (a TextEdit): read in the role it gives itself
  // (a paragraph, a heading), with words a screen reader moves through by
  // character, word and line.
  Q_INVOKABLE static void readingText(QQuickItem* text);
  // A ProgressBar, with its value, from and to.
  Q_INVOKABLE static void progressBar(QQuickItem* bar);
  // A stepper of a number field: one control with its value, from and to,
  // not its arrows.
  Q_INVOKABLE static void spinButton(QQuickItem* stepper);
  // A text field that holds a key or a secret: its bullets, never its text.
  Q_INVOKABLE static void maskedField(QQuickItem* field);
};

} // namespace velmora
