#pragma once

#include <cstdint>

namespace velmora {

// What the movie writer reports when it has finished its file.
struct MovieWritten {
  std::uint64_t durationMs = 0;
  // Video frames written.
  std::int64_t frames = 0;

  bool operator==(const MovieWritten&) const = default;
};

} // namespace velmora
