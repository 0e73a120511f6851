#pragma once

#include "core/sync/PhaseSummary.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// What a sync run reads of the report of a storage pull or push.
struct BucketPassView {
  // The distinct recordings the phase failed on, in order.
  std::vector<std::string> failedIDs;
  // Recordings the pull left for later.
  std::set<std::string> notPulled;
  // The phase stopped because its task was cancelled.
  bool cancelled = false;
  // Recordings the pull moved to the Trash for another device's deletion.
  std::vector<std::string> trashed = {};

  bool operator==(const BucketPassView&) const = default;
};

// The two storage phases of a run, made by the storage pass, so that the run
// needs nothing else of it.
struct BucketPhases {
  std::function<BucketPassView()> pull;
  // Runs after that pull, when the run lets it.
  std::function<BucketPassView(const BucketPassView& pull)> push;
  // The storage part of the run from the pull and the push, when it ran.
  std::function<PhaseSummary(const BucketPassView& pull, const std::optional<BucketPassView>& push)> summary;
};

} // namespace velmora
