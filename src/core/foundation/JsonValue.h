#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmora {

// A resolved JSON tree as the writer prints it. Numbers hold their final
// text, already laid out, so printing needs no further decision.
class JsonValue {
public:
  struct Member;
  using Array = std::vector<JsonValue>;
  using Object = std::vector<Member>;
  enum class Kind { boolean, number, string, array, object, null };

  // The bodies that build a payload follow the definition of Member: a
  // variant over a list of an incomplete type cannot be built or destroyed.
  JsonValue(); // null
  static JsonValue boolean(bool value);
  static JsonValue number(std::string text);
  static JsonValue string(std::string text);
  static JsonValue array(Array elements);
  static JsonValue object(Object members);
  static JsonValue null();

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  bool asBool() const { return std::get<0>(payload_); }
  const std::string& numberText() const { return std::get<1>(payload_); }
  const std::string& stringText() const { return std::get<2>(payload_); }
  const Array& elements() const { return std::get<3>(payload_); }
  const Object& members() const { return std::get<4>(payload_); }

  bool operator==(const JsonValue& other) const;

private:
  struct Null {
    bool operator==(const Null&) const = default;
  };
  // The index order matches Kind.
  using Payload = std::variant<bool, std::string, std::string, Array, Object, Null>;
  explicit JsonValue(Payload payload);
  Payload payload_;
};

struct JsonValue::Member {
  std::string key;
  JsonValue value;
  bool operator==(const Member& other) const = default;
};

inline JsonValue::JsonValue(Payload payload) : payload_(std::move(payload)) {}
inline JsonValue::JsonValue() : payload_(std::in_place_index<5>) {}
inline JsonValue JsonValue::boolean(bool value) { return JsonValue(Payload(std::in_place_index<0>, value)); }
inline JsonValue JsonValue::number(std::string text) {
  return JsonValue(Payload(std::in_place_index<1>, std::move(text)));
}
inline JsonValue JsonValue::string(std::string text) {
  return JsonValue(Payload(std::in_place_index<2>, std::move(text)));
}
inline JsonValue JsonValue::array(Array elements) {
  return JsonValue(Payload(std::in_place_index<3>, std::move(elements)));
}
inline JsonValue JsonValue::object(Object members) {
  return JsonValue(Payload(std::in_place_index<4>, std::move(members)));
}
inline JsonValue JsonValue::null() { return JsonValue(); }

inline bool JsonValue::operator==(const JsonValue& other) const { return payload_ == other.payload_; }

} // namespace velmora
