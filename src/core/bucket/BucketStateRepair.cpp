/*
 * Merges the notes of successive repairs and converts them to and from JSON, so that losses add up
 * until the syncs have dealt with them.
 */
#include "core/bucket/BucketStateRepair.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"
#include "core/settings/RecordFields.h"

#include <vector>

namespace velmora {

void BucketStateRepair::add(const BucketStateRepair& later) {
  // A later note without a time keeps the earlier one, so a pending notice to the user is not
  // dropped. The places are not compared here.
  if (later.repairedAt) repairedAt = later.repairedAt;
  recordsLost.insert(later.recordsLost.begin(), later.recordsLost.end());
  unnamedRecordsLost = unnamedRecordsLost || later.unnamedRecordsLost;
}

JsonValue toJson(const BucketStateRepair& repair) {
  return JsonObjectBuilder()
      .set("place", repair.place)
      .set("repaired_at", repair.repairedAt)
      .set("records_lost", std::vector<std::string>(repair.recordsLost.begin(), repair.recordsLost.end()))
      .set("unnamed_records_lost", repair.unnamedRecordsLost)
      .build();
}

BucketStateRepair fromJson(const JsonReader& reader, JsonType<BucketStateRepair>) {
  BucketStateRepair repair;
  readField(reader, "place", repair.place);
  readField(reader, "repaired_at", repair.repairedAt);
  // An absent or null list means no recordings were lost, and an ID listed twice counts once.
  const auto lost =
      reader.optional<std::vector<std::string>>("records_lost").value_or(std::vector<std::string>());
  repair.recordsLost = {lost.begin(), lost.end()};
  readField(reader, "unnamed_records_lost", repair.unnamedRecordsLost);
  return repair;
}

} // namespace velmora
