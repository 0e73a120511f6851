#pragma once

#include "core/bucket/BucketCheck.h"
#include "core/bucket/BucketListing.h"
#include "core/bucket/BucketPhase.h"
#include "core/settings/RunFailure.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// What one phase of a storage pass did, what failed, what waits and why it
// stopped. Filled in place by the phase, its step loop and its inbox and
// speaker-name steps; the pull's report decides whether the push runs.
struct BucketPassReport {
  BucketPhase phase = BucketPhase::pull;
  std::int64_t uploaded = 0;
  std::int64_t downloaded = 0;
  std::int64_t conflicts = 0;
  // Writes refused because another device changed the object meanwhile.
  std::int64_t changedMeanwhile = 0;
  // Recordings moved to the Trash for a tombstone, in the order done.
  std::vector<std::string> trashed = {};
  std::int64_t tombstonesWritten = 0;
  // Pull only: deletions the mass-deletion guard held back.
  std::int64_t tombstonesHeldBack = 0;
  // One entry per failed step, in order.
  std::vector<RunFailure> failures = {};
  // Pull only: recordings left out of the storage until the user acts: their
  // IDs cannot be keys, or their audio was replaced with one that cannot be
  // taken into their manifest.
  std::vector<RunFailure> unsafe = {};
  // Actions and inbox files not started for the budget, a stop or a cancellation.
  std::int64_t waiting = 0;
  // Why the phase stopped early.
  std::optional<BucketCheck> problem = std::nullopt;
  // The phase did not run at all.
  bool skipped = false;
  // Pull only: recordings whose pull did not complete; the push leaves them alone.
  std::set<std::string> notPulled = {};
  // Pull only: the pull changed this computer's speaker names.
  bool speakerNamesChanged = false;
  // Pull only: recordings made from inbox files.
  std::vector<std::string> imported = {};
  std::int64_t inboxRefused = 0;
  std::int64_t inboxFailed = 0;
  // Push only.
  std::int64_t inboxDeleted = 0;
  // Recordings whose manifest this phase uploaded.
  std::set<std::string> pushed = {};
  bool cancelled = false;
  // Pull only: the storage state file was found damaged and rebuilt from
  // what still decoded; the user is told.
  bool stateRepaired = false;
  // Pull only: the listing the push plans from, kept once the marker was checked.
  std::optional<BucketListing> listing = std::nullopt;

  explicit BucketPassReport(BucketPhase phase = BucketPhase::pull) : phase(phase) {}

  // The IDs of `failures`, each once, in order.
  std::vector<std::string> failedIDs() const;
  // The IDs of `failures` then `unsafe`, each once: what the phase failed to copy.
  std::vector<std::string> uncopiedIDs() const;
  // Why the phase left the storage incomplete; none when it did not.
  std::optional<std::string> incomplete() const;
  // The one log line of the phase.
  std::string summaryLine() const;

  bool operator==(const BucketPassReport&) const = default;
};

} // namespace velmora
