/*
 * Converts a balance reading to a JSON object and back, requiring the hours and the time of the
 * check but not the renewal time.
 */
#include "core/settings/BalanceSnapshot.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"

namespace velmora {

JsonValue toJson(const BalanceSnapshot& balance) {
  return JsonObjectBuilder()
      .set("hours", balance.hours)
      .set("checked_at", balance.checkedAt)
      .set("resets_at", balance.resetsAt)
      .build();
}

BalanceSnapshot fromJson(const JsonReader& reader, JsonType<BalanceSnapshot>) {
  // The values fill the struct by position, so they must follow its field order.
  return {reader.required<double>("hours"), reader.required<Timestamp>("checked_at"),
          reader.optional<Timestamp>("resets_at")};
}

} // namespace velmora
