#pragma once

#include "core/foundation/JsonValue.h"
#include "core/foundation/NumberFormat.h"
#include "core/foundation/Url.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace velmora {

// How values become JSON trees. Scalars, texts, web addresses, optionals,
// lists and maps with text keys are built in; a record writes itself by providing
//     JsonValue toJson(const Record&)
// in its own namespace (found by argument-dependent lookup), usually with a
// JsonObjectBuilder so that its keys come out in the order it writes them.
template <typename T> JsonValue encodeJson(const T& value);

namespace detail {
template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T> struct IsVector : std::false_type {};
template <typename T, typename A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <typename T> struct IsStringMap : std::false_type {};
template <typename V, typename C, typename A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};
template <typename V, typename H, typename E, typename A>
struct IsStringMap<std::unordered_map<std::string, V, H, E, A>> : std::true_type {};

// Map keys sort by their UTF-8 bytes as unsigned numbers; a proper prefix first.
inline bool utf8Less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

template <typename Map> JsonValue encodeStringMap(const Map& map) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return utf8Less(a->first, b->first); });
  JsonValue::Object members;
  members.reserve(entries.size());
  for (const auto* entry : entries) members.push_back({entry->first, encodeJson(entry->second)});
  return JsonValue::object(std::move(members));
}
} // namespace detail

template <typename T> JsonValue encodeJson(const T& value) {
  if constexpr (std::is_same_v<T, JsonValue>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    return JsonValue::boolean(value);
  } else if constexpr (std::is_integral_v<T>) {
    return JsonValue::number(std::to_string(value));
  } else if constexpr (std::is_same_v<T, double>) {
    return std::isfinite(value) ? JsonValue::number(NumberFormat::formatDouble(value)) : JsonValue::null();
  } else if constexpr (std::is_same_v<T, float>) {
    return std::isfinite(value) ? JsonValue::number(NumberFormat::formatFloat(value)) : JsonValue::null();
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return JsonValue::string(std::string(std::string_view(value)));
  } else if constexpr (std::is_same_v<T, Url>) {
    return JsonValue::string(value.text());
  } else if constexpr (detail::IsOptional<T>::value) {
    return value ? encodeJson(*value) : JsonValue::null();
  } else if constexpr (detail::IsVector<T>::value) {
    JsonValue::Array elements;
    elements.reserve(value.size());
    for (const auto& element : value) elements.push_back(encodeJson(element));
    return JsonValue::array(std::move(elements));
  } else if constexpr (detail::IsStringMap<T>::value) {
    return detail::encodeStringMap(value);
  } else {
    return toJson(value);
  }
}

// Builds a JSON object in the order its keys are first written. A key written
// twice keeps its first place and its last value.
class JsonObjectBuilder {
public:
  // Writes the value; an absent optional is written as null.
  template <typename T> JsonObjectBuilder& set(std::string_view key, const T& value) {
    put(key, encodeJson(value));
    return *this;
  }
  // Writes the value only when present; an absent one leaves the key out.
  // `value` is an optional or a box.
  template <typename Optional> JsonObjectBuilder& setIfPresent(std::string_view key, const Optional& value) {
    if (value) put(key, encodeJson(*value));
    return *this;
  }
  JsonObjectBuilder& setNull(std::string_view key) {
    put(key, JsonValue::null());
    return *this;
  }
  JsonValue build() const { return JsonValue::object(members_); }

private:
  void put(std::string_view key, JsonValue value) {
    auto existing = std::find_if(members_.begin(), members_.end(),
                                 [&](const JsonValue::Member& member) { return member.key == key; });
    if (existing != members_.end())
      existing->value = std::move(value);
    else
      members_.push_back({std::string(key), std::move(value)});
  }
  JsonValue::Object members_;
};

} // namespace velmora
