#pragma once

#include "core/refine/RefineAction.h"
#include "core/settings/ModelProvider.h"
#include "core/settings/Pause.h"
#include "core/settings/RunFailure.h"
#include "core/sync/PhaseSummary.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// What one refinement pass planned, did, left and found.
struct RefinePassReport {
  std::vector<RefineAction> actions;
  std::int64_t cleaned = 0;
  std::int64_t summarised = 0;
  // The steps that failed in this pass.
  std::vector<RunFailure> failures;
  // The recordings that stand failed when the pass ends, in plan order.
  std::vector<std::string> failedIDs;
  // Recordings whose due steps were left for a later run.
  std::int64_t waiting = 0;
  // The pauses in force at the end, for the chosen providers only.
  std::map<ModelProvider, Pause> paused;
  // Chosen providers that run on this machine: whether their server answered.
  std::map<ModelProvider, bool> modelServers;
  // Generation requests sent.
  std::int64_t requests = 0;
  bool cancelled = false;

  std::set<ModelProvider> notRunning() const;
  // The pass's log line; its nouns do not change with the count.
  std::string summaryLine() const;
  // Why work a user must know about was left undone; none when nothing was.
  std::optional<std::string> incomplete() const;
  // What a sync run keeps of the pass; its notices are those of
  // `RefineNotices::events`.
  PhaseSummary phaseSummary() const;

  bool operator==(const RefinePassReport&) const = default;
};

} // namespace velmora
