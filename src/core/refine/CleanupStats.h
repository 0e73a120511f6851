#pragma once

#include <cstdint>

namespace velmora {

// What one cleanup did.
struct CleanupStats {
  // Base turns that had text to clean.
  std::int64_t turns = 0;
  // Distinct requests needed without resends.
  std::int64_t chunks = 0;
  // The length of all pieces sent, in characters.
  std::int64_t charactersBefore = 0;
  // The length of all cleaned turn texts, in characters.
  std::int64_t charactersAfter = 0;
  // Generation requests sent, resends included.
  std::int64_t requests = 0;

  bool operator==(const CleanupStats&) const = default;
};

} // namespace velmora
