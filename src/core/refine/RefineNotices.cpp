/*
 * Compares the pauses a finished pass reported with those the state holds now, and marks each one
 * it returns a notice for, so that a later call on the same state does not announce it again.
 */
#include "core/refine/RefineNotices.h"

#include <algorithm>

namespace velmora::RefineNotices {

std::vector<NotificationKind> events(ProcessingState& state, const RefinePassReport& report) {
  std::vector<NotificationKind> events;
  for (const auto provider : modelProvidersOffering(ModelCapability::text)) {
    const auto reported = report.paused.find(provider);
    if (reported == report.paused.end()) continue;
    const auto held = state.paused.find(provider);
    // The state can have moved on since the report: a pause lifted meanwhile, or now held for
    // another reason, gets no notice.
    if (held == state.paused.end() || held->second != reported->second) continue;
    const auto& notified = state.pauseNotified;
    if (std::find(notified.begin(), notified.end(), provider) != notified.end()) continue;
    state.markNotified(provider);
    events.push_back(NotificationKind::cleanupStopped(provider, reported->second));
  }
  return events;
}

} // namespace velmora::RefineNotices
