#pragma once

#include "core/bucket/BucketAction.h"
#include "core/bucket/BucketPhase.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmora {

// Everything one storage pass will do, decided before any byte moves.
struct BucketPlan {
  // In execution order.
  std::vector<BucketAction> actions = {};
  // Recordings deleted elsewhere that the mass-deletion guard kept out of the Trash.
  std::int64_t tombstonesHeldBack = 0;
  // Local recordings left out because their IDs cannot be used in keys.
  std::vector<std::string> unsafeIDs = {};
  // Local recordings left out because the user put audio in place of theirs
  // that their manifest does not bind yet.
  std::vector<std::string> editedAudioIDs = {};

  // The actions of one phase, in plan order.
  std::vector<BucketAction> actionsOf(BucketPhase phase) const;
  // Counter name to a positive count; counters at zero are left out.
  std::map<std::string, std::int64_t> counts() const;

  bool operator==(const BucketPlan&) const = default;
};

} // namespace velmora
