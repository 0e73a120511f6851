#pragma once

#include "app/services/LoginItem.h"
#include "app/services/NotificationPermission.h"
#include "core/status/DiagnosticCheck.h"
#include "core/status/LoginItemState.h"

#include <optional>
#include <vector>

namespace velmora {

// What the desktop's answers mean as facts of the status: allowed or denied
// notifications, none while the answer is unknown.
std::optional<bool> notificationsAllowed(const std::optional<NotificationPermission>& permission);
// Linux asks no permission for notifications: where no notification server
// answers, the notifications line of the diagnostics says so, not that
// notifications were never allowed.
void tellMissingNotificationServer(std::vector<DiagnosticCheck>& checks,
                                   const std::optional<NotificationPermission>& permission);
// The login item's status as the status model names it.
LoginItemState loginItemState(LoginItem::Status status);

} // namespace velmora
