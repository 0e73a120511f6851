#pragma once

#include "app/services/LoginItem.h"
#include "app/services/NotificationPermission.h"
#include "core/status/LoginItemState.h"

#include <optional>

namespace velmora {

// What the desktop's answers mean as facts of the status: allowed or denied
// notifications, none while the answer is unknown.
std::optional<bool> notificationsAllowed(const std::optional<NotificationPermission>& permission);
// The login item's status as the status model names it.
LoginItemState loginItemState(LoginItem::Status status);

} // namespace velmora
