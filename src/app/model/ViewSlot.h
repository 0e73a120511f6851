#pragma once

#include <QObject>

#include <optional>

namespace velmora {

// A view of the value, made when there is one; null without.
template <class View, class Value> View* viewOf(const std::optional<Value>& value, QObject* parent) {
  return value ? new View(*value, parent) : nullptr;
}

// Puts a newly made view in the place of the one a model showed. The old
// view goes once the bindings that read it have moved on to the new one.
template <class View> void replaceView(View*& shown, View* made) {
  if (shown != nullptr) shown->deleteLater();
  shown = made;
}

} // namespace velmora
