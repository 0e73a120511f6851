#pragma once

#include "core/foundation/Outcome.h"
#include "core/foundation/Timestamp.h"
#include "core/sync/BucketPhases.h"
#include "core/sync/PhaseSummary.h"
#include "core/sync/SyncReport.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// The phases a sync job hands to the run. Each may be absent: its phase is
// then not run, and the later phases still run under their own conditions.
struct SyncPhases {
  // The Plaud download. Takes the recordings the storage pull held back;
  // answers the phase's report, or nothing when Plaud is not connected; throws
  // the error the phase failed with.
  std::function<std::optional<SyncReport>(const std::set<std::string>& heldBack)> plaud;
  // Take the download's outcome; answer nothing when there was nothing to do.
  std::function<std::optional<PhaseSummary>(Outcome download)> transcription;
  std::function<std::optional<PhaseSummary>(Outcome download)> refine;
  // Absent when the storage is not configured.
  std::optional<BucketPhases> bucket;
};

} // namespace velmora
