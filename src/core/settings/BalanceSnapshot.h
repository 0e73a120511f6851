#pragma once

#include "core/foundation/Timestamp.h"

#include <optional>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// A reading of the speech-to-text balance.
struct BalanceSnapshot {
  double hours = 0;
  Timestamp checkedAt;
  // When the allowance renews.
  std::optional<Timestamp> resetsAt = std::nullopt;

  bool operator==(const BalanceSnapshot&) const = default;
};

JsonValue toJson(const BalanceSnapshot& balance);
BalanceSnapshot fromJson(const JsonReader& reader, JsonType<BalanceSnapshot>);

} // namespace velmora
