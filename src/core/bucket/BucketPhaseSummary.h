#pragma once

#include "core/bucket/BucketPassReport.h"
#include "core/settings/RunFailure.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The storage part of a sync run's summary, folded from the phases that ran.
struct BucketPhaseSummary {
  // "uploaded", "downloaded", "storage_conflicts" and "storage_failed"
  // always; "storage_held_back", "storage_inbox_failed" and
  // "storage_state_repaired" only above 0.
  std::map<std::string, std::int64_t> counts;
  // The failures and unsafe IDs of both phases, the pull's first.
  std::vector<RunFailure> failures;
  std::optional<std::string> incomplete;
  std::optional<BucketPassReport> pull;
  std::optional<BucketPassReport> push;

  BucketPhaseSummary(std::optional<BucketPassReport> pull, std::optional<BucketPassReport> push);

  bool operator==(const BucketPhaseSummary&) const = default;
};

} // namespace velmora
