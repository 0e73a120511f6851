#pragma once

#include "core/foundation/Outcome.h"
#include "core/settings/RunFailure.h"
#include "core/sync/SyncPlan.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmora {

// What the Plaud phase of a run did.
struct SyncReport {
  SyncPlan plan{};
  // The plan's counts per action kind, corrected and added to as the pass went.
  std::map<std::string, std::int64_t> counts{};
  // One per failed recording action, in order.
  std::vector<RunFailure> failures{};
  // The Plaud session ended while the phase ran.
  bool notAuthenticated = false;
  // Recording folders without a readable manifest.
  std::int64_t brokenFolders = 0;
  // Recordings in the Plaud list.
  std::int64_t listed = 0;
  // Recordings moved to the Trash because they are gone from Plaud, in order.
  std::vector<std::string> trashed{};

  // notAuthenticated, else partialSync when anything failed, else success.
  Outcome outcome() const;

  bool operator==(const SyncReport&) const = default;
};

} // namespace velmora
