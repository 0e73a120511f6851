#pragma once

#include "core/foundation/Timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The object "velmora.json" that proves a storage folder belongs to this
// system and gives its layout version.
struct BucketMarker {
  // The only layout version written and accepted.
  static constexpr std::int64_t supportedSchemaVersion = 1;

  std::int64_t schemaVersion = supportedSchemaVersion;
  Timestamp createdAt;

  // Pretty JSON with a final line feed.
  std::string encoded() const;
  // None when the bytes are not JSON or a member is missing or of the wrong
  // type; other members are ignored.
  static std::optional<BucketMarker> decode(std::string_view bytes);

  bool operator==(const BucketMarker&) const = default;
};

JsonValue toJson(const BucketMarker& marker);
BucketMarker fromJson(const JsonReader& reader, JsonType<BucketMarker>);

} // namespace velmora
