#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>

namespace velmora {

// How one refinement run is asked for.
struct RefinePassOptions {
  // Failed steps are tried again now, their failure records cleared.
  bool retryFailed = false;
  // The recordings the run is limited to; none means all of them.
  std::optional<std::set<std::string>> ids = std::nullopt;
  // Only plans and reports.
  bool dryRun = false;
  // How long the run keeps starting new recordings.
  std::chrono::nanoseconds timeBudget = std::chrono::nanoseconds::zero();

  bool operator==(const RefinePassOptions&) const = default;
};

} // namespace velmora
