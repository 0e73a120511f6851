/*
 * Turns a pass report into notifications and, in the same step, marks in the state what has been
 * told. Three independent checks append to one list, so their call order in `events` is the order
 * of the notifications. The marks last only if the caller stores the changed state.
 */
#include "core/transcribe/TranscribeNotices.h"

#include <algorithm>
#include <set>

namespace velmora::TranscribeNotices {

namespace {

void balanceLow(TranscriptionState& state, const TranscribePassReport& report, double lowCreditHours,
                std::vector<NotificationKind>& events) {
  // A report from another provider, or a state without a balance, leaves the flag as it was.
  if (report.provider != ModelProvider::elevenlabs || !state.balance) return;
  const auto hours = state.balance->hours;
  // Written so that a NaN on either side counts as enough.
  if (!(lowCreditHours > hours)) {
    // Enough credit arms the warning again. With a limit of 2 hours, 1.5 warns once, and 2.0
    // already counts as enough.
    state.lowCreditWarned = false;
    return;
  }
  if (state.lowCreditWarned) return;
  state.lowCreditWarned = true;
  events.push_back(NotificationKind::balanceLow(hours));
}

void paused(TranscriptionState& state, const TranscribePassReport& report,
            std::vector<NotificationKind>& events) {
  if (!report.provider || !state.paused || state.pauseAlertShown) return;
  state.pauseAlertShown = true;
  events.push_back(*state.paused == Pause::key
                       ? NotificationKind::pausedKey(*report.provider)
                       : NotificationKind::pausedQuota(*report.provider, report.waiting));
}

// A recording that no longer fails may be told of again when it fails later.
void failed(TranscriptionState& state, const TranscribePassReport& report,
            std::vector<NotificationKind>& events) {
  const std::set<std::string> failing(report.failedIDs.begin(), report.failedIDs.end());
  std::erase_if(state.failuresAlerted, [&](const std::string& id) { return !failing.contains(id); });
  std::set<std::string> told(state.failuresAlerted.begin(), state.failuresAlerted.end());
  std::vector<std::string> fresh;
  // Inserting into `told` also drops repeats within the report: with a and b alerted and b, c, c
  // failing, a is forgotten, the count is 1, and b and c remain.
  for (const auto& id : report.failedIDs)
    if (told.insert(id).second) fresh.push_back(id);
  if (fresh.empty()) return;
  events.push_back(NotificationKind::failed(static_cast<std::int64_t>(fresh.size())));
  state.failuresAlerted.insert(state.failuresAlerted.end(), fresh.begin(), fresh.end());
}

} // namespace

std::vector<NotificationKind> events(TranscriptionState& state, const TranscribePassReport& report,
                                     double lowCreditHours) {
  std::vector<NotificationKind> events;
  balanceLow(state, report, lowCreditHours, events);
  paused(state, report, events);
  failed(state, report, events);
  return events;
}

} // namespace velmora::TranscribeNotices
