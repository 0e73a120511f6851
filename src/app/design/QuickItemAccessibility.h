#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>

class QAccessibleInterface;
class QQuickItem;

namespace velmora {

// What the application's own accessible interfaces of Qt Quick items tell
// alike: where the item sits among what a screen reader reaches, where it
// lies on the screen and what its view names it.
class QuickItemAccessibility {
public:
  // The nearest item around `item` that a screen reader reaches, else its window.
  static QAccessibleInterface* parent(const QQuickItem* item);
  // Screen coordinates.
  static QRect rect(const QQuickItem* item);
  // The name or the description the view gives the item ("Accessible.name",
  // "Accessible.description"); empty for any other text.
  static QString viewText(QQuickItem* item, QAccessible::Text kind);
};

} // namespace velmora
