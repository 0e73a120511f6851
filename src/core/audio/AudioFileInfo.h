#pragma once

#include "core/foundation/Timestamp.h"

#include <cstdint>
#include <optional>

namespace velmora {

// What an audio file says about itself.
struct AudioFileInfo {
  // The creation date in the file's own metadata, not the file system's.
  std::optional<Timestamp> createdAt;
  // The audio's length in whole milliseconds.
  std::optional<std::uint64_t> durationMs;

  bool operator==(const AudioFileInfo&) const = default;
};

} // namespace velmora
