/*
 * Builds the record of a new recording and turns records into JSON and back, leaving the fields'
 * encoding and decoding to ManifestJson.
 */
#include "core/archive/Manifest.h"

#include "core/archive/ManifestJson.h"
#include "core/foundation/SerdeJSON.h"

namespace velmora {

Manifest Manifest::forNewRecording(std::string id, std::string name, Timestamp startAt,
                                   std::uint64_t durationMs, Timestamp now) {
  // The schema version stays at its default, 2. One `now` goes into all three times, so a new
  // record has them exactly equal.
  Manifest manifest;
  manifest.id = std::move(id);
  manifest.name = std::move(name);
  manifest.startAt = startAt;
  manifest.durationMs = durationMs;
  manifest.firstSyncedAt = now;
  manifest.lastCheckedAt = now;
  manifest.lastChangedAt = now;
  return manifest;
}

std::string Manifest::encoded() const { return SerdeJSON::encodePrettyWithNewline(*this); }

JsonValue toJson(const Manifest& manifest) { return ManifestJson::encode(manifest); }

Manifest fromJson(const JsonReader& reader, JsonType<Manifest>) {
  return ManifestJson::decode<Manifest>(reader);
}

} // namespace velmora
