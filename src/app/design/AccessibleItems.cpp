#include "app/design/AccessibleItems.h"

#include "app/design/MaskedFieldAccessible.h"
#include "app/design/QuickItemAccessible.h"
#include "app/design/RangeAccessible.h"
#include "app/design/ReadingTextAccessible.h"

#include <QAccessible>
#include <QHash>
#include <QQuickItem>

#include <mutex>

namespace velmora {
namespace {

// The items told, with their makers. Main thread only, as the items are.
QHash<QObject*, AccessibleItems::Maker>& told() {
  static QHash<QObject*, AccessibleItems::Maker> items;
  return items;
}

QAccessibleInterface* madeForTold(const QString&, QObject* object) {
  const auto found = told().constFind(object);
  return found == told().constEnd() ? nullptr : (*found)(static_cast<QQuickItem*>(object));
}

} // namespace

void AccessibleItems::tell(QQuickItem* item, Maker make) {
  if (!item || told().contains(item)) return;
  // Factories installed last are asked first: Qt Quick's is installed
  // when its library loads.
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(madeForTold); });
  told().insert(item, std::move(make));
  QObject::connect(item, &QObject::destroyed, [item] { told().remove(item); });
  // Made now unless Qt Quick made one before.
  auto* made = QAccessible::queryAccessibleInterface(item);
  if (made && !dynamic_cast<QuickItemAccessible*>(made))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void AccessibleItems::readingText(QQuickItem* text) {
  tell(text, [](QQuickItem* item) { return new ReadingTextAccessible(item); });
}

void AccessibleItems::progressBar(QQuickItem* bar) {
  tell(bar, [](QQuickItem* item) { return new RangeAccessible(item, QAccessible::ProgressBar); });
}

void AccessibleItems::spinButton(QQuickItem* stepper) {
  tell(stepper, [](QQuickItem* item) { return new RangeAccessible(item, QAccessible::SpinBox); });
}

void AccessibleItems::maskedField(QQuickItem* field) {
  tell(field, [](QQuickItem* item) { return new MaskedFieldAccessible(item); });
}

} // namespace velmora
