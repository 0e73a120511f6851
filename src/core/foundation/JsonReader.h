#pragma once

#include "core/foundation/DecodingError.h"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora {

template <typename T> struct JsonType {};

// A position in a parsed JSON document. Typed reads throw DecodingError with
// the coding path of the failure. Scalars, texts, optionals, lists and
// text-keyed maps are built in; a record reads itself by providing
//     Record fromJson(const JsonReader&, JsonType<Record>)
// in its own namespace (found by argument-dependent lookup). Unknown keys are
// ignored unless the record checks keys() itself. Of a key written twice in
// one object, the last value counts.
class JsonReader {
public:
  // Deeper nesting is refused as text that is not JSON; no file or answer of
  // the system comes near it.
  static constexpr std::size_t maxDepth = 512;

  // Parses UTF-8 text, after a byte-order mark if any; text that is not JSON is dataCorrupted with an
  // empty path. Integers beyond 64 bits read as the nearest double.
  static JsonReader parse(std::string_view bytes);
  // The same; text read with room to spare beyond its end, as readFileContents
  // leaves it, is parsed where it lies instead of being copied first.
  static JsonReader parse(const std::string& bytes);
  static JsonReader parse(const char* bytes) { return parse(std::string_view(bytes)); }
  // For bodies read only for what they may tell (a service's error answer): none when not JSON.
  static std::optional<JsonReader> tryParse(std::string_view bytes);

  // The keys and indices from the top of the document down to this position;
  // worked out when asked, so that reads that succeed never build it.
  CodingPath codingPath() const;
  bool isNull() const;
  // For answers whose members may come in more than one type.
  bool isNumber() const;
  bool isString() const;
  bool isObject() const;
  bool isArray() const;

  // The keys of this object, in the reader's order (sorted by bytes, not the
  // file's order); fails unless it is an object.
  std::vector<std::string> keys() const;
  // Whether this object has the key (with any value, null included).
  bool contains(std::string_view key) const;
  // The member at `key`; keyNotFound when absent. Fails unless this is an object.
  JsonReader member(std::string_view key) const;
  // Lenient lookups for answers of no fixed shape: none when the key is
  // absent, when this is no object, or (findText) when the value is no text.
  std::optional<JsonReader> find(std::string_view key) const;
  std::optional<std::string> findText(std::string_view key) const;
  // The elements of this array; fails unless it is an array.
  std::vector<JsonReader> elements() const;
  // Every member of this object once, in the order of its key's bytes: of a
  // key written twice, the last value, as lookup gives it. The keys are the
  // document's own text, valid while a reader into it is. Fails unless it is an object.
  std::vector<std::pair<std::string_view, JsonReader>> membersByKey() const;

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
  template <typename T> static constexpr std::string_view typeName();

  // The parsed document, shared by every reader into it.
  class Document;

private:
  JsonReader(std::shared_ptr<const Document> document, std::uint32_t node)
      : document_(std::move(document)), node_(node) {}
  // `roomBeyond`: the bytes after the text may be read (not written), as the parser reads whole words.
  static JsonReader parseText(std::string_view bytes, bool roomBeyond);
  void expectObject() const;
  std::optional<JsonReader> lookup(std::string_view key) const;
  [[noreturn]] void typeMismatch(std::string_view expectedType) const;
  [[noreturn]] void valueNotFound(std::string_view expectedType) const;
  [[noreturn]] void doesNotFit(std::string_view typeName) const;
  bool readBool() const;
  std::int64_t readSigned(std::int64_t lowest, std::int64_t highest, std::string_view name) const;
  std::uint64_t readUnsigned(std::uint64_t highest, std::string_view name) const;
  double readDouble(std::string_view name) const;
  float readFloat() const;
  std::string readString() const;

  std::shared_ptr<const Document> document_;
  std::uint32_t node_;
};

namespace detail {
template <typename T> struct IsReadOptional : std::false_type {};
template <typename T> struct IsReadOptional<std::optional<T>> : std::true_type {};
template <typename T> struct IsReadVector : std::false_type {};
template <typename T> struct IsReadVector<std::vector<T>> : std::true_type {};
template <typename T> struct IsReadStringMap : std::false_type {};
template <typename V> struct IsReadStringMap<std::map<std::string, V>> : std::true_type {};
} // namespace detail

template <typename T> constexpr std::string_view JsonReader::typeName() {
  if constexpr (std::is_same_v<T, bool>)
    return "Bool";
  else if constexpr (std::is_integral_v<T>) {
    constexpr std::string_view signedNames[] = {"Int8", "Int16", "Int32", "Int64"};
    constexpr std::string_view unsignedNames[] = {"UInt8", "UInt16", "UInt32", "UInt64"};
    constexpr std::size_t width = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3;
    return std::is_signed_v<T> ? signedNames[width] : unsignedNames[width];
  } else if constexpr (std::is_same_v<T, double>)
    return "Double";
  else if constexpr (std::is_same_v<T, float>)
    return "Float";
  else if constexpr (std::is_same_v<T, std::string>)
    return "String";
  else if constexpr (detail::IsReadVector<T>::value)
    return "Array";
  else
    return "Dictionary";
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
      // The members come in the map's own order: each goes in at its end.
      for (const auto& [key, value] : membersByKey())
        result.emplace_hint(result.end(), key, value.template as<typename T::mapped_type>());
      return result;
    } else {
      return fromJson(*this, JsonType<T>{});
    }
  }
}

} // namespace velmora
