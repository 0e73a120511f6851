/*
 * Turns the marker into JSON text and back. toJson and fromJson must agree on the two member
 * names, or decode would refuse what encoded wrote.
 */
#include "core/bucket/BucketMarker.h"

#include "core/foundation/SerdeJSON.h"

namespace velmora {

std::string BucketMarker::encoded() const { return SerdeJSON::encodePrettyWithNewline(*this); }

std::optional<BucketMarker> BucketMarker::decode(std::string_view bytes) {
  try {
    // The version is not compared here: a marker with schema_version 2 decodes, and the caller has
    // to check it.
    return SerdeJSON::decode<BucketMarker>(bytes);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

JsonValue toJson(const BucketMarker& marker) {
  return JsonObjectBuilder()
      .set("schema_version", marker.schemaVersion)
      .set("created_at", marker.createdAt)
      .build();
}

BucketMarker fromJson(const JsonReader& reader, JsonType<BucketMarker>) {
  return {reader.required<std::int64_t>("schema_version"), reader.required<Timestamp>("created_at")};
}

} // namespace velmora
