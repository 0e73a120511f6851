#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/notifications/NotificationAction.h"

namespace velmora {

// The notification categories, in the order in which they are registered.
// The raw value (the category identifier) is "com.velmora.app.category."
// followed by the category's short name.
enum class NotificationCategory {
  sessionExpired,
  balanceLow,
  pausedQuota,
  pausedKey,
  failed,
  cleanupStopped,
  recordingEnded,
  updateAvailable,
  storageStopped
};

inline constexpr std::array<NotificationCategory, 9> allNotificationCategories{
    NotificationCategory::sessionExpired, NotificationCategory::balanceLow,
    NotificationCategory::pausedQuota,    NotificationCategory::pausedKey,
    NotificationCategory::failed,         NotificationCategory::cleanupStopped,
    NotificationCategory::recordingEnded, NotificationCategory::updateAvailable,
    NotificationCategory::storageStopped};

std::string_view rawValue(NotificationCategory category);
// Exactly the nine full identifiers (not the short names); none for any other text.
std::optional<NotificationCategory> notificationCategoryFromRawValue(std::string_view identifier);

std::string_view name(NotificationCategory category);
// The buttons of the category's notifications, in order.
std::vector<NotificationAction> actions(NotificationCategory category);

} // namespace velmora
