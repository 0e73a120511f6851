#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velmora {

// A settings' maximum of attempts as the planners take it: below 0 gives 0,
// beyond the planners' range gives the largest they take.
inline std::uint32_t clampedAttempts(std::int64_t maxAttempts) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(maxAttempts, 0, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace velmora
