#pragma once

#include "core/notifications/NotificationKind.h"
#include "core/settings/AppState.h"
#include "core/settings/ModelProvider.h"
#include "core/settings/RunFailure.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// What a sync run keeps of a phase after the Plaud download: transcription,
// refinement or storage. Each pass fills it from its own report.
struct PhaseSummary {
  // The phase's counters; a counter of the same name replaces the Plaud phase's.
  std::map<std::string, std::int64_t> counts;
  std::vector<RunFailure> failures;
  // Why the phase left work undone; none when it finished everything.
  std::optional<std::string> incomplete;
  // The phase's pass stopped because its task was cancelled.
  bool cancelled = false;
  // Local model servers the pass looked at, running or not (refinement); the
  // sync job's report carries them to the coordinator.
  std::map<ModelProvider, bool> modelServers;
  // Whether the on-device speech model loaded; absent when the pass did not
  // try (transcription). Carried by the sync job's report too.
  std::optional<bool> speechModelLoads;
  // Chooses the notices a background run posts after this phase and marks
  // them in the state, which the run then writes; none when it posts none.
  std::function<std::vector<NotificationKind>(AppState& state)> notices;
};

} // namespace velmora
