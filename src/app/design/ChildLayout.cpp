/*
 * Helps layout items find the children to place and lay out again when those change.
 */
#include "app/design/ChildLayout.h"

namespace velmora::ChildLayout {

std::vector<QQuickItem*> placed(const QQuickItem& layout) {
  std::vector<QQuickItem*> result;
  // isVisible() includes the ancestors, so a hidden layout places nothing until it is shown. A
  // Repeater is a child item itself, recognised by name as its class is private to Qt.
  for (auto* item : layout.childItems())
    if (item->isVisible() && !item->inherits("QQuickRepeater")) result.push_back(item);
  return result;
}

void follow(QQuickItem& layout, QQuickItem::ItemChange change, const QQuickItem::ItemChangeData& data) {
  if (change == QQuickItem::ItemChildAddedChange) {
    for (auto signal :
         {&QQuickItem::implicitWidthChanged, &QQuickItem::implicitHeightChanged, &QQuickItem::visibleChanged})
      QObject::connect(data.item, signal, &layout, &QQuickItem::polish);
  }
  // A removed child may live on under another parent and must no longer trigger this layout.
  if (change == QQuickItem::ItemChildRemovedChange) QObject::disconnect(data.item, nullptr, &layout, nullptr);
  if (change == QQuickItem::ItemChildAddedChange || change == QQuickItem::ItemChildRemovedChange)
    layout.polish();
}

} // namespace velmora::ChildLayout
