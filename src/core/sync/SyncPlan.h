#pragma once

#include "core/sync/SyncAction.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// What one Plaud pass is to do, in the order it must do it, and what the
// removal guards held back.
struct SyncPlan {
  std::vector<SyncAction> actions;
  // The cloud list was empty while the archive holds Plaud recordings, so no
  // removal was planned.
  bool suppressedRemovals = false;
  // Remembered deletions that the state file no longer needs to keep.
  std::set<std::string> forgetDeleted;
  // Recordings only marked because a guard stopped their move to the Trash.
  std::int64_t trashHeldBack = 0;

  // The number of actions of each kind, under the kind's raw text; kinds
  // without an action are left out.
  std::map<std::string, std::int64_t> counts() const;

  bool operator==(const SyncPlan&) const = default;
};

} // namespace velmora
