/*
 * Yields a pause's notice once: the flag set here silences later calls while it stands.
 */
#include "core/sync/BucketNotices.h"

namespace velmora::BucketNotices {

std::vector<NotificationKind> events(StorageState& state) {
  if (!state.paused || state.pauseNotified) return {};
  state.pauseNotified = true;
  return {NotificationKind::storageStopped(*state.paused)};
}

} // namespace velmora::BucketNotices
