/*
 * Maps each pause reason to its fixed raw text and back, so that JSON holds words rather than enum
 * numbers. Reading searches the same texts that writing uses.
 */
#include "core/settings/StoragePause.h"

#include "core/foundation/JsonReader.h"
#include "core/foundation/JsonValue.h"

#include <fmt/format.h>

#include <string>

namespace velmora {

std::string_view rawValue(StoragePause pause) {
  switch (pause) {
  case StoragePause::key:
    return "key";
  case StoragePause::noBucket:
    return "no_bucket";
  case StoragePause::foreignPrefix:
    return "foreign_prefix";
  case StoragePause::unknownSchema:
    return "unknown_schema";
  }
  // Reached only by a value outside the enum.
  return "key";
}

std::optional<StoragePause> storagePauseFromRawValue(std::string_view text) {
  // A new reason must also join allStoragePauses, or text that toJson writes for it would not be
  // found here.
  for (StoragePause pause : allStoragePauses)
    if (rawValue(pause) == text) return pause;
  return std::nullopt;
}

JsonValue toJson(StoragePause pause) { return JsonValue::string(std::string(rawValue(pause))); }

StoragePause fromJson(const JsonReader& reader, JsonType<StoragePause>) {
  auto text = reader.as<std::string>();
  auto pause = storagePauseFromRawValue(text);
  // The failure must leave the function, because the next line dereferences pause.
  if (!pause) reader.fail(fmt::format("Cannot initialize StoragePause from invalid String value {}", text));
  return *pause;
}

} // namespace velmora
