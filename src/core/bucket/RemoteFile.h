#pragma once

#include "core/foundation/Timestamp.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// One listed object as the storage sync sees it.
struct RemoteFile {
  // Normalised: trimmed, without its surrounding double quotes.
  std::string etag;
  std::int64_t size = 0;
  std::optional<Timestamp> lastModified = std::nullopt;

  bool operator==(const RemoteFile&) const = default;
};

} // namespace velmora
