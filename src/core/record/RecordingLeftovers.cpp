/*
 * Narrows a set of leftovers by ID or by the age of its staging folders, each time as a new value
 * that leaves the original unchanged.
 */
#include "core/record/RecordingLeftovers.h"

#include "core/foundation/FileTimes.h"

namespace velmora {

RecordingLeftovers RecordingLeftovers::excluding(const std::set<std::string>& ids) const {
  RecordingLeftovers kept;
  for (const auto& recording : recordings)
    if (!ids.contains(recording.id)) kept.recordings.push_back(recording);
  for (const auto& [id, folder] : staging)
    if (!ids.contains(id)) kept.staging.emplace(id, folder);
  return kept;
}

RecordingLeftovers RecordingLeftovers::withoutStagingMadeSince(Timestamp instant) const {
  RecordingLeftovers kept{recordings, {}};
  for (const auto& [id, folder] : staging) {
    const auto times = FileTimes::of(folder);
    // The comparison is strict, so a folder made exactly at `instant` is left out as well.
    if (times && times->madeAtLatest() < instant) kept.staging.emplace(id, folder);
  }
  return kept;
}

} // namespace velmora
