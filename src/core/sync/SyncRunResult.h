#pragma once

#include "core/foundation/Outcome.h"
#include "core/notifications/NotificationKind.h"
#include "core/settings/RunSummary.h"
#include "core/sync/PhaseSummary.h"
#include "core/sync/SyncReport.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// What a sync run hands back to its job.
struct SyncRunResult {
  Outcome outcome = Outcome::success;
  // The Plaud phase's report, when it made one.
  std::optional<SyncReport> report;
  // The description of the error the Plaud phase failed with.
  std::optional<std::string> error;
  // Absent for a dry run and for a cancelled run.
  std::optional<RunSummary> summary;
  // This run posts the session-expired notice.
  bool notifyNotAuthenticated = false;
  std::optional<PhaseSummary> transcription;
  std::optional<PhaseSummary> refine;
  // Present when the storage pull ran.
  std::optional<PhaseSummary> storage;
  // The notices to post, in order; only a background run that recorded its
  // summary has any.
  std::vector<NotificationKind> notifications;
  // The run was cancelled and its summary not recorded.
  bool cancelled = false;
};

} // namespace velmora
