#pragma once

#include "core/foundation/JsonReader.h"

#include <initializer_list>
#include <string_view>
#include <utility>

// How the records of the settings and state files read their objects.
namespace velmora {

// Fails as corrupt data at the first key of the object that is not one of
// `known`, described as "unknown field `key`". Keys are taken in the order
// the reader lists them.
void rejectUnknownKeys(const JsonReader& object, std::initializer_list<std::string_view> known);

// Replaces the field by the member's value; an absent or null member leaves
// the field at its default.
template <typename T> void readField(const JsonReader& object, std::string_view key, T& field) {
  if (auto value = object.optional<T>(key)) field = std::move(*value);
}

} // namespace velmora
