#pragma once

#include "core/foundation/Timestamp.h"
#include "core/update/AppVersion.h"
#include "core/update/SystemVersion.h"

#include <optional>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// What "update.json" remembers between runs. Every field is absent at first.
struct UpdateState {
  // When the last successful check finished.
  std::optional<Timestamp> checkedAt = std::nullopt;
  // When the last failed check finished; cleared by the next success.
  std::optional<Timestamp> failedAt = std::nullopt;
  // The newest version announced at the last successful check, and the
  // least system version it runs on; written together.
  std::optional<AppVersion> latest = std::nullopt;
  std::optional<SystemVersion> latestMinimumSystem = std::nullopt;
  // The last version the user was told of; it is not announced again.
  std::optional<AppVersion> offered = std::nullopt;

  bool operator==(const UpdateState&) const = default;
};

// Versions travel as their text; an absent field is left out.
JsonValue toJson(const UpdateState& state);
// Missing and null members are absent; a time or version that does not read
// fails the whole decoding ("not a version" for a version).
UpdateState fromJson(const JsonReader& reader, JsonType<UpdateState>);

} // namespace velmora
