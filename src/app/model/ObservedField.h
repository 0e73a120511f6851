#pragma once

#include <utility>

namespace velmora {

// Stores `value` in an observed field; true when it differs from what the
// field held, that is when the field's readers must be told.
template <typename T> bool assignChanged(T& field, T value) {
  if (field == value) return false;
  field = std::move(value);
  return true;
}

} // namespace velmora
