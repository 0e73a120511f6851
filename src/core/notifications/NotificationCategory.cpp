/*
 * Gives each notification category its identifier, its short name and its buttons, and finds a
 * category by its full identifier. The identifiers in rawValue() are the single source: the lookup
 * compares against them, and the short name is cut from them.
 */
#include "core/notifications/NotificationCategory.h"

#include <algorithm>

namespace velmora {

namespace {

// name() removes this many characters without comparing them, so each identifier in rawValue() has
// to begin with exactly this text.
constexpr std::string_view identifierPrefix = "com.velmora.app.category.";

} // namespace

std::string_view rawValue(NotificationCategory category) {
  switch (category) {
  case NotificationCategory::sessionExpired:
    return "com.velmora.app.category.session-expired";
  case NotificationCategory::balanceLow:
    return "com.velmora.app.category.balance-low";
  case NotificationCategory::pausedQuota:
    return "com.velmora.app.category.paused-quota";
  case NotificationCategory::pausedKey:
    return "com.velmora.app.category.paused-key";
  case NotificationCategory::failed:
    return "com.velmora.app.category.failed";
  case NotificationCategory::cleanupStopped:
    return "com.velmora.app.category.cleanup-stopped";
  case NotificationCategory::recordingEnded:
    return "com.velmora.app.category.recording-ended";
  case NotificationCategory::updateAvailable:
    return "com.velmora.app.category.update-available";
  case NotificationCategory::storageStopped:
    return "com.velmora.app.category.storage-stopped";
  }
  return {};
}

std::optional<NotificationCategory> notificationCategoryFromRawValue(std::string_view identifier) {
  // The whole identifier must match, so "failed" alone finds nothing.
  const auto found =
      std::find_if(allNotificationCategories.begin(), allNotificationCategories.end(),
                   [identifier](NotificationCategory category) { return rawValue(category) == identifier; });
  if (found == allNotificationCategories.end()) return std::nullopt;
  return *found;
}

std::string_view name(NotificationCategory category) {
  // "com.velmora.app.category.failed" gives "failed". The result is a view into the string
  // literal, so it stays valid for the whole run.
  return rawValue(category).substr(identifierPrefix.size());
}

std::vector<NotificationAction> actions(NotificationCategory category) {
  // The order inside each list is the order of the buttons, so retry and update come before later.
  switch (category) {
  case NotificationCategory::sessionExpired:
    return {NotificationAction::logIn};
  case NotificationCategory::pausedQuota:
  case NotificationCategory::failed:
    return {NotificationAction::retry, NotificationAction::later};
  case NotificationCategory::pausedKey:
  case NotificationCategory::cleanupStopped:
  case NotificationCategory::storageStopped:
    return {NotificationAction::openApp};
  case NotificationCategory::updateAvailable:
    return {NotificationAction::update, NotificationAction::later};
  case NotificationCategory::balanceLow:
  case NotificationCategory::recordingEnded:
    // These categories are listed although they have no buttons, which keeps the switch complete
    // over the named categories.
    return {};
  }
  return {};
}

} // namespace velmora
