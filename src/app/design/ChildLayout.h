#pragma once

#include <QQuickItem>

#include <vector>

// What the application's layout items (the overview's card grid, the
// detail's chip flow) share about the children they place.
namespace velmora::ChildLayout {

// The visible children, in order, without the repeaters that make some of them.
std::vector<QQuickItem*> placed(const QQuickItem& layout);
// Polishes the layout when a child comes or goes and when a child's
// implicit size or visibility changes; called from the layout's itemChange.
void follow(QQuickItem& layout, QQuickItem::ItemChange change, const QQuickItem::ItemChangeData& data);

} // namespace velmora::ChildLayout
