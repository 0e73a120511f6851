/*
 * Maps error classes to their texts and back, and HTTP statuses to classes. The JSON functions use
 * those same texts, so rawValue alone defines the spelling.
 */
#include "core/foundation/ErrorClass.h"

#include "core/foundation/JsonReader.h"
#include "core/foundation/JsonValue.h"

namespace velmora {

std::string_view rawValue(ErrorClass errorClass) {
  switch (errorClass) {
  case ErrorClass::transient:
    return "transient";
  case ErrorClass::rejected:
    return "rejected";
  case ErrorClass::quota:
    return "quota";
  case ErrorClass::key:
    return "key";
  }
  return "transient";
}

std::optional<ErrorClass> errorClassFromRawValue(std::string_view text) {
  // Searching through rawValue keeps both directions in step, but a new class must also join
  // allErrorClasses to be found.
  for (const auto errorClass : allErrorClasses)
    if (rawValue(errorClass) == text) return errorClass;
  return std::nullopt;
}

// The specific statuses come before the general split at 500: 404 is rejected, 429 and 503 are
// transient. Any other status below 500 counts as rejected, even 200, so pass only error statuses.
ErrorClass errorClassOfStatus(int status) {
  if (status == 401 || status == 403) return ErrorClass::key;
  if (status == 402) return ErrorClass::quota;
  if (status == 408 || status == 429) return ErrorClass::transient;
  return status < 500 ? ErrorClass::rejected : ErrorClass::transient;
}

JsonValue toJson(ErrorClass errorClass) { return JsonValue::string(std::string(rawValue(errorClass))); }

ErrorClass fromJson(const JsonReader& reader, JsonType<ErrorClass>) {
  const auto errorClass = errorClassFromRawValue(reader.as<std::string>());
  if (!errorClass) reader.fail("unknown error class");
  return *errorClass;
}

} // namespace velmora
