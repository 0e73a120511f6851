#pragma once

#include "core/foundation/DecodingError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velmora {

template <typename T> struct JsonType {};

// A position in a parsed JSON document together with its coding path. Typed
// reads throw DecodingError with the path of the failure. Scalars, texts,
// optionals, lists and text-keyed maps are built in; a record reads itself by
// providing
//     Record fromJson(const JsonReader&, JsonType<Record>)
// in its own namespace (found by argument-dependent lookup). Unknown keys are
// ignored unless the record checks keys() itself.
class JsonReader {
public:
  // Parses UTF-8 text; text that is not JSON is dataCorrupted with an empty path.
  static JsonReader parse(std::string_view bytes);

  const CodingPath& codingPath() const { return path_; }
  const nlohmann::json& raw() const { return *node_; }
  bool isNull() const { return node_->is_null(); }

  // The keys of this object, in the reader's order (sorted by bytes, not the
  // file's order); fails unless it is an object.
  std::vector<std::string> keys() const;
  // Whether this object has the key (with any value, null included).
  bool contains(std::string_view key) const;
  // The member at `key`; keyNotFound when absent. Fails unless this is an object.
  JsonReader member(std::string_view key) const;
  // The elements of this array; fails unless it is an array.
  std::vector<JsonReader> elements() const;

  template <typename T> T as() const;
  // A required member: missing key, null and wrong type each fail with their kind.
  template <typename T> T required(std::string_view key) const { return member(key).as<T>(); }
  // An optional member: absent or null read as none.
  template <typename T> std::optional<T> optional(std::string_view key) const {
    auto found = lookup(key);
    if (!found || found->isNull()) return std::nullopt;
    return found->as<T>();
  }
  // Fails as corrupt data at this position.
  [[noreturn]] void fail(std::string debugDescription) const;

  // Type names used in failures.
  template <typename T> static std::string typeName();

private:
  JsonReader(std::shared_ptr<const nlohmann::json> document, const nlohmann::json* node, CodingPath path)
      : document_(std::move(document)), node_(node), path_(std::move(path)) {}
  const nlohmann::json& objectNode() const;
  std::optional<JsonReader> lookup(std::string_view key) const;
  [[noreturn]] void typeMismatch(std::string expectedType) const;
  [[noreturn]] void valueNotFound(std::string expectedType) const;
  bool readBool() const;
  std::int64_t readSigned(std::int64_t lowest, std::int64_t highest, const std::string& name) const;
  std::uint64_t readUnsigned(std::uint64_t highest, const std::string& name) const;
  double readDouble(const std::string& name) const;
  float readFloat() const;
  std::string readString() const;

  std::shared_ptr<const nlohmann::json> document_;
  const nlohmann::json* node_;
  CodingPath path_;
};

namespace detail {
template <typename T> struct IsReadOptional : std::false_type {};
template <typename T> struct IsReadOptional<std::optional<T>> : std::true_type {};
template <typename T> struct IsReadVector : std::false_type {};
template <typename T> struct IsReadVector<std::vector<T>> : std::true_type {};
template <typename T> struct IsReadStringMap : std::false_type {};
template <typename V> struct IsReadStringMap<std::map<std::string, V>> : std::true_type {};
} // namespace detail

template <typename T> std::string JsonReader::typeName() {
  if constexpr (std::is_same_v<T, bool>) return "Bool";
  else if constexpr (std::is_integral_v<T>)
    return std::string(std::is_signed_v<T> ? "Int" : "UInt") + std::to_string(sizeof(T) * 8);
  else if constexpr (std::is_same_v<T, double>) return "Double";
  else if constexpr (std::is_same_v<T, float>) return "Float";
  else if constexpr (std::is_same_v<T, std::string>) return "String";
  else if constexpr (detail::IsReadVector<T>::value) return "Array";
  else return "Dictionary";
}

template <typename T> T JsonReader::as() const {
  if constexpr (detail::IsReadOptional<T>::value) {
    if (isNull()) return std::nullopt;
    return as<typename T::value_type>();
  } else {
    if (isNull()) valueNotFound(typeName<T>());
    if constexpr (std::is_same_v<T, bool>) {
      return readBool();
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      return static_cast<T>(
          readSigned(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), typeName<T>()));
    } else if constexpr (std::is_integral_v<T>) {
      return static_cast<T>(readUnsigned(std::numeric_limits<T>::max(), typeName<T>()));
    } else if constexpr (std::is_same_v<T, float>) {
      return readFloat();
    } else if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(readDouble(typeName<T>()));
    } else if constexpr (std::is_same_v<T, std::string>) {
      return readString();
    } else if constexpr (detail::IsReadVector<T>::value) {
      T result;
      for (const auto& element : elements()) result.push_back(element.as<typename T::value_type>());
      return result;
    } else if constexpr (detail::IsReadStringMap<T>::value) {
      T result;
      for (const auto& key : keys()) result.emplace(key, member(key).as<typename T::mapped_type>());
      return result;
    } else {
      return fromJson(*this, JsonType<T>{});
    }
  }
}

} // namespace velmora
