#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// What a failed request to a hosted service means for the work that asked:
// try again later, give up, pause for the account's quota, or pause until the
// key changes. Shared by the speech, language-model and storage clients.
enum class ErrorClass { transient, rejected, quota, key };

inline constexpr std::array<ErrorClass, 4> allErrorClasses{ErrorClass::transient, ErrorClass::rejected,
                                                           ErrorClass::quota, ErrorClass::key};

// "transient", "rejected", "quota" or "key": both the stored and the shown text.
std::string_view rawValue(ErrorClass errorClass);
// Exactly the four texts, case-sensitive; none for any other.
std::optional<ErrorClass> errorClassFromRawValue(std::string_view text);

// What reading a service's error answer found: its class, and the code and
// request ID the body named, when they pass the identifier check.
struct ErrorClassification {
  ErrorClass errorClass = ErrorClass::transient;
  std::optional<std::string> code = std::nullopt;
  std::optional<std::string> requestID = std::nullopt;
  bool operator==(const ErrorClassification&) const = default;
};

// The class an HTTP error status stands for when nothing else decides: a
// refused key (401, 403), a used-up quota (402), a time-out or rate limit
// (408, 429) and server errors are not final; other refusals are.
ErrorClass errorClassOfStatus(int status);

JsonValue toJson(ErrorClass errorClass);
ErrorClass fromJson(const JsonReader& reader, JsonType<ErrorClass>);

} // namespace velmora
