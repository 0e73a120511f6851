#pragma once

#include "core/notifications/NotificationKind.h"
#include "core/settings/StorageState.h"

#include <vector>

namespace velmora {

// Turns a storage pause into one notification.
namespace BucketNotices {

// One notice for a pause not yet notified, which marks it notified; nothing
// otherwise. The caller saves the changed state.
std::vector<NotificationKind> events(StorageState& state);

} // namespace BucketNotices

} // namespace velmora
