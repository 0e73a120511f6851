#pragma once

#include "core/notifications/NotificationKind.h"
#include "core/refine/RefinePassReport.h"
#include "core/settings/ProcessingState.h"

#include <vector>

// The notices a refinement pass causes: one per provider pause, posted once
// per pause.
namespace velmora::RefineNotices {

// A notice for each text provider the report and the state hold paused for
// the same reason and the state has not noted as notified; marks them
// notified in `state`, which the caller writes.
std::vector<NotificationKind> events(ProcessingState& state, const RefinePassReport& report);

} // namespace velmora::RefineNotices
