/*
 * Sorts a reported identifier into action, click or dismissal; an action's raw value wins even if
 * it equals the default identifier.
 */
#include "core/notifications/NotificationResponse.h"

namespace velmora {

NotificationResponse NotificationResponse::fromIdentifiers(std::string_view actionIdentifier,
                                                           std::string_view defaultIdentifier) {
  if (const auto chosen = notificationActionFromRawValue(actionIdentifier)) return action(*chosen);
  if (actionIdentifier == defaultIdentifier) return opened();
  return dismissed();
}

} // namespace velmora
