#pragma once

#include "core/archive/ManifestFields.h"
#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"

#include <string_view>
#include <type_traits>

// The manifest records as JSON objects: their fields in the order of their
// list, each under its key.
namespace velmora::ManifestJson {

// An optional or a box.
template <typename T>
concept Optional = requires(const T& value) {
  value.has_value();
};

template <typename Record> JsonValue encode(const Record& record) {
  JsonObjectBuilder object;
  manifestFields(
      [&](std::string_view key, const auto& field, WhenAbsent absent = WhenAbsent::writtenAsNull) {
        if constexpr (Optional<std::remove_cvref_t<decltype(field)>>) {
          if (field)
            object.set(key, *field);
          else if (absent == WhenAbsent::writtenAsNull)
            object.setNull(key);
        } else {
          object.set(key, field);
        }
      },
      record);
  return object.build();
}

// A required field fails when missing, null or of another type; an optional
// one reads as none when missing or null. The first field in the list's
// order that fails gives the failure.
template <typename Record> Record decode(const JsonReader& reader) {
  Record record;
  manifestFields(
      [&](std::string_view key, auto& field, WhenAbsent = WhenAbsent::writtenAsNull) {
        using Field = std::remove_cvref_t<decltype(field)>;
        if constexpr (Optional<Field>)
          field = reader.optional<std::remove_cvref_t<decltype(*field)>>(key);
        else
          field = reader.required<Field>(key);
      },
      record);
  return record;
}

} // namespace velmora::ManifestJson
