/*
 * Maps each error class to a fixed text and back, and uses the same text for JSON. The texts are
 * what stored data holds, so changing one makes older data unreadable.
 */
#include "core/s3/S3ErrorClass.h"

#include "core/foundation/JsonReader.h"
#include "core/foundation/JsonValue.h"

#include <fmt/format.h>

#include <string>

namespace velmora {

std::string_view rawValue(S3ErrorClass errorClass) {
  switch (errorClass) {
  case S3ErrorClass::key:
    return "key";
  case S3ErrorClass::noBucket:
    return "no_bucket";
  case S3ErrorClass::changed:
    return "changed";
  case S3ErrorClass::clock:
    return "clock";
  case S3ErrorClass::transient:
    return "transient";
  case S3ErrorClass::rejected:
    return "rejected";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "rejected";
}

// Searches through rawValue, so both directions share one table; a class left out of
// allS3ErrorClasses would not read back.
std::optional<S3ErrorClass> s3ErrorClassFromRawValue(std::string_view text) {
  for (const S3ErrorClass errorClass : allS3ErrorClasses)
    if (rawValue(errorClass) == text) return errorClass;
  return std::nullopt;
}

JsonValue toJson(S3ErrorClass errorClass) { return JsonValue::string(std::string(rawValue(errorClass))); }

S3ErrorClass fromJson(const JsonReader& reader, JsonType<S3ErrorClass>) {
  auto text = reader.as<std::string>();
  auto errorClass = s3ErrorClassFromRawValue(text);
  // fail must not return, since the value is dereferenced next.
  if (!errorClass)
    reader.fail(fmt::format("Cannot initialize S3ErrorClass from invalid String value {}", text));
  return *errorClass;
}

} // namespace velmora
