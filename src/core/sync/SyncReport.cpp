/*
 * Ranks an ended session above failed recordings, so a run with both reports notAuthenticated.
 */
#include "core/sync/SyncReport.h"

namespace velmora {

Outcome SyncReport::outcome() const {
  if (notAuthenticated) return Outcome::notAuthenticated;
  if (!failures.empty()) return Outcome::partialSync;
  return Outcome::success;
}

} // namespace velmora
