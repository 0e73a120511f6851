/*
 * Gives each notification button its system identifier, its label and whether it opens the
 * application, and turns identifiers back into buttons. The way back compares against rawValue(),
 * so each identifier is written down once.
 */
#include "core/notifications/NotificationAction.h"

#include <algorithm>

namespace velmora {

std::string_view rawValue(NotificationAction action) {
  switch (action) {
  case NotificationAction::logIn:
    return "com.velmora.app.action.log-in";
  case NotificationAction::retry:
    return "com.velmora.app.action.retry";
  case NotificationAction::later:
    return "com.velmora.app.action.later";
  case NotificationAction::openApp:
    return "com.velmora.app.action.open";
  case NotificationAction::update:
    return "com.velmora.app.action.update";
  }
  // Reached only for a value that is no named action, since each case above returns.
  return {};
}

std::optional<NotificationAction> notificationActionFromRawValue(std::string_view identifier) {
  // Searches allNotificationActions, so an action left out of that array would not be found even
  // if rawValue() knew it.
  const auto found =
      std::find_if(allNotificationActions.begin(), allNotificationActions.end(),
                   [identifier](NotificationAction action) { return rawValue(action) == identifier; });
  if (found == allNotificationActions.end()) return std::nullopt;
  return *found;
}

std::string_view title(NotificationAction action) {
  switch (action) {
  case NotificationAction::logIn:
    return "Log in";
  case NotificationAction::retry:
    return "Retry";
  case NotificationAction::later:
    return "Later";
  case NotificationAction::openApp:
    return "Open velmora";
  case NotificationAction::update:
    return "Update";
  }
  return {};
}

bool opensApp(NotificationAction action) {
  // The remaining buttons, update among them, answer false.
  return action == NotificationAction::logIn || action == NotificationAction::openApp;
}

} // namespace velmora
