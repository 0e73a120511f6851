/*
 * Turns a storage phase into its text and back, matching the text exactly, so "Pull" gives none.
 */
#include "core/bucket/BucketPhase.h"

namespace velmora {

std::string_view rawValue(BucketPhase phase) { return phase == BucketPhase::pull ? "pull" : "push"; }

std::optional<BucketPhase> bucketPhaseFromRawValue(std::string_view text) {
  for (auto phase : allBucketPhases)
    if (rawValue(phase) == text) return phase;
  return std::nullopt;
}

} // namespace velmora
