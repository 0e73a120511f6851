#pragma once

#include "core/foundation/Error.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace velmora {

// A provider key: 1 to 512 printable ASCII characters, trimmed. It never
// shows its text: there is deliberately no stream or format operator, and
// description() is "APIKey(<redacted>)". Only code that sends or stores the
// key calls expose().
class APIKey {
public:
  static constexpr std::string_view environmentVariable = "ELEVEN_LABS_API_KEY";

  class ParseError : public Error {
  public:
    enum class Kind { empty, unexpectedCharacters };
    explicit ParseError(Kind kind);
    Kind kind() const { return kind_; }
    bool operator==(const ParseError& other) const { return kind_ == other.kind_; }

  private:
    Kind kind_;
  };

  // Throws ParseError.
  static APIKey parse(std::string_view text);

  const std::string& expose() const { return value_; }
  static std::string description() { return "APIKey(<redacted>)"; }
  bool operator==(const APIKey&) const = default;

  // What a test framework's value dump shows; without it GoogleTest would
  // print the object's raw bytes, the key's characters among them.
  friend void PrintTo(const APIKey& key, std::ostream* stream);

private:
  explicit APIKey(std::string value) : value_(std::move(value)) {}
  std::string value_;
};

} // namespace velmora

template <> struct std::hash<velmora::APIKey> {
  std::size_t operator()(const velmora::APIKey& key) const noexcept {
    return std::hash<std::string>()(key.expose());
  }
};
