#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// What a storage failure means to the code that called the storage.
enum class S3ErrorClass {
  key,       // the storage refused the access key or the signature
  noBucket,  // the bucket does not exist
  changed,   // a condition failed: the object was changed meanwhile
  clock,     // the request time is too far from the storage's clock
  transient, // overload, server error, network, an unreadable answer, a local file error
  rejected,  // any other refusal
};

inline constexpr std::array<S3ErrorClass, 6> allS3ErrorClasses{
    S3ErrorClass::key,   S3ErrorClass::noBucket,  S3ErrorClass::changed,
    S3ErrorClass::clock, S3ErrorClass::transient, S3ErrorClass::rejected};

std::string_view rawValue(S3ErrorClass errorClass);
// Exact, case-sensitive match of the raw text; none for any other text.
std::optional<S3ErrorClass> s3ErrorClassFromRawValue(std::string_view text);

// In JSON a class is its raw text; any other text fails as corrupt data.
JsonValue toJson(S3ErrorClass errorClass);
S3ErrorClass fromJson(const JsonReader& reader, JsonType<S3ErrorClass>);

} // namespace velmora
