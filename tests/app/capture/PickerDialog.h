#pragma once

#include "app/capture/ContentPicker.h"
#include "app/support/Eventually.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::test {

// The picker's dialog once it is on screen; null when it did not come.
inline QQuickWindow* shownPicker() {
  auto& picker = ContentPicker::shared();
  if (!eventually([&] { return picker.dialog() != nullptr && picker.dialog()->isExposed(); })) return nullptr;
  return picker.dialog();
}

// The item of this objectName under `item`: a list's rows are its visual
// children only.
inline QQuickItem* namedItem(QQuickItem* item, const char* name) {
  if (item->objectName() == QLatin1String(name)) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = namedItem(child, name)) return found;
  return nullptr;
}

// Clicks the item of this objectName in the picker's dialog.
inline void clickInPicker(const char* name) {
  QQuickWindow* window = shownPicker();
  ASSERT_NE(window, nullptr);
  QQuickItem* item = namedItem(window->contentItem(), name);
  ASSERT_NE(item, nullptr) << name;
  const QPointF centre = item->mapToScene({item->width() / 2, item->height() / 2});
  QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

} // namespace velmora::test
