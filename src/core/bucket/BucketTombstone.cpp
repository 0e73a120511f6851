/*
 * Turns a deletion marker into JSON text and back, with the deletion time under "deleted_at" as
 * the one member.
 */
#include "core/bucket/BucketTombstone.h"

#include "core/foundation/SerdeJSON.h"

namespace velmora {

std::string BucketTombstone::encoded() const { return SerdeJSON::encodePrettyWithNewline(*this); }

std::optional<BucketTombstone> BucketTombstone::decode(std::string_view bytes) {
  try {
    // Text that does not decode gives null; an exception of another type still reaches the caller.
    return SerdeJSON::decode<BucketTombstone>(bytes);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

JsonValue toJson(const BucketTombstone& tombstone) {
  return JsonObjectBuilder().set("deleted_at", tombstone.deletedAt).build();
}

BucketTombstone fromJson(const JsonReader& reader, JsonType<BucketTombstone>) {
  return {reader.required<Timestamp>("deleted_at")};
}

} // namespace velmora
