/*
 * Picks out one phase's actions from a plan and counts what the whole plan holds, by visiting each
 * action with ActionCounter.
 */
#include "core/bucket/BucketPlan.h"

namespace velmora {

namespace {

std::string counterOf(const BucketFileAction& action) {
  switch (action.kind()) {
  case BucketFileAction::Kind::upload:
    return "uploads";
  case BucketFileAction::Kind::download:
    return "downloads";
  case BucketFileAction::Kind::conflict:
    return "conflicts";
  case BucketFileAction::Kind::compare:
    return "comparisons";
  case BucketFileAction::Kind::deleteObject:
    return "deletions_in_storage";
  case BucketFileAction::Kind::deleteLocal:
    return "deletions_here";
  case BucketFileAction::Kind::forget:
    return "forgotten";
  }
  return "forgotten";
}

// Counters come into being at their first increment, which is how those at zero stay out of the
// map. A step for a new recording with 3 downloads adds 1 to new_recordings and 3 to downloads.
struct ActionCounter {
  std::map<std::string, std::int64_t>& counts;
  void operator()(const BucketAction::Files& files) const {
    if (files.step.newRecording) ++counts["new_recordings"];
    for (const auto& transfer : files.step.transfers) ++counts[counterOf(transfer.action)];
  }
  void operator()(const BucketAction::Trash&) const { ++counts["trashed"]; }
  void operator()(const BucketAction::CancelTombstone&) const { ++counts["deletions_withdrawn"]; }
  // Counts nothing, but std::visit needs an overload for every kind of action.
  void operator()(const BucketAction::TakeBack&) const {}
  void operator()(const BucketAction::WriteTombstone&) const { ++counts["tombstones_written"]; }
  // Without a listed tombstone nothing is withdrawn in the storage, so only listed ones count.
  void operator()(const BucketAction::WithdrawTombstone& withdrawal) const {
    if (withdrawal.listed) ++counts["tombstones_withdrawn"];
  }
  void operator()(const BucketAction::DeleteObjects&) const { ++counts["recordings_deleted_in_storage"]; }
};

} // namespace

// Returns copies in plan order, so the result does not depend on the plan staying alive.
std::vector<BucketAction> BucketPlan::actionsOf(BucketPhase phase) const {
  std::vector<BucketAction> result;
  for (const auto& action : actions)
    if (action.phase() == phase) result.push_back(action);
  return result;
}

std::map<std::string, std::int64_t> BucketPlan::counts() const {
  std::map<std::string, std::int64_t> counts;
  for (const auto& action : actions) std::visit(ActionCounter{counts}, action.value());
  // These two have no action in the plan to be counted by, so they are added here, again only
  // above zero.
  if (tombstonesHeldBack > 0) counts["tombstones_held_back"] = tombstonesHeldBack;
  if (!unsafeIDs.empty()) counts["unsafe_ids"] = static_cast<std::int64_t>(unsafeIDs.size());
  return counts;
}

} // namespace velmora
