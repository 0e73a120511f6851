/*
 * Turns job kinds into their text and back through one table that runs parallel to the enumeration
 * and to allJobKinds, so one index serves all three. The table takes its length from allJobKinds:
 * a name too many does not compile, but a missing one leaves an empty entry at the end.
 */
#include "core/status/JobKind.h"

#include <algorithm>

namespace velmora {

namespace {
// In the order of the enumeration.
constexpr std::array<std::string_view, allJobKinds.size()> names{"sync",
                                                                 "fullCheck",
                                                                 "transcription",
                                                                 "retryFailed",
                                                                 "retranscribe",
                                                                 "renderTranscripts",
                                                                 "unqueue",
                                                                 "editRecording",
                                                                 "deleteRecordings",
                                                                 "regenerateSummary",
                                                                 "beginRecording",
                                                                 "finishRecording",
                                                                 "importRecordings",
                                                                 "login",
                                                                 "logout",
                                                                 "saveModelKey",
                                                                 "removeModelKey",
                                                                 "saveStorageKey",
                                                                 "removeStorageKey"};
} // namespace

// The value must be one of the enumerators, since it indexes the table unchecked.
std::string_view jobKindName(JobKind kind) { return names[static_cast<std::size_t>(kind)]; }

std::optional<JobKind> jobKindFromName(std::string_view name) {
  auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return std::nullopt;
  // A position among the names is also the position in allJobKinds: "retryFailed" is found at 3,
  // and allJobKinds[3] is JobKind::retryFailed.
  return allJobKinds[static_cast<std::size_t>(found - names.begin())];
}

} // namespace velmora
