#pragma once

#include "core/foundation/Timestamp.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The object that tells every computer a recording was deleted. It works
// through its key alone; its content records when.
struct BucketTombstone {
  Timestamp deletedAt;

  // Pretty JSON with a final line feed.
  std::string encoded() const;
  static std::optional<BucketTombstone> decode(std::string_view bytes);

  bool operator==(const BucketTombstone&) const = default;
};

JsonValue toJson(const BucketTombstone& tombstone);
BucketTombstone fromJson(const JsonReader& reader, JsonType<BucketTombstone>);

} // namespace velmora
