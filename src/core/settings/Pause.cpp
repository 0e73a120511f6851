/*
 * Converts a pause reason to its raw text and back, also for JSON.
 */
#include "core/settings/Pause.h"

#include "core/foundation/JsonReader.h"
#include "core/foundation/JsonValue.h"

#include <fmt/format.h>

#include <string>

namespace velmora {

// Whatever is not quota becomes "key", so a new reason needs its own case here and in
// pauseFromRawValue.
std::string_view rawValue(Pause pause) { return pause == Pause::quota ? "quota" : "key"; }

std::optional<Pause> pauseFromRawValue(std::string_view text) {
  if (text == "quota") return Pause::quota;
  if (text == "key") return Pause::key;
  return std::nullopt;
}

JsonValue toJson(Pause pause) { return JsonValue::string(std::string(rawValue(pause))); }

Pause fromJson(const JsonReader& reader, JsonType<Pause>) {
  auto text = reader.as<std::string>();
  auto pause = pauseFromRawValue(text);
  // The dereference below relies on fail not returning.
  if (!pause) reader.fail(fmt::format("Cannot initialize Pause from invalid String value {}", text));
  return *pause;
}

} // namespace velmora
