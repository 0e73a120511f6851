/*
 * Translates what the desktop services answer into the terms of the status. The functions keep no
 * state; one of them changes the diagnostics it is given, the others return a value.
 */
#include "app/model/StatusFacts.h"

namespace velmora {

// Both an absent answer and `unavailable` give none: neither says whether notifications are
// allowed.
std::optional<bool> notificationsAllowed(const std::optional<NotificationPermission>& permission) {
  if (permission == NotificationPermission::allowed) return true;
  if (permission == NotificationPermission::denied) return false;
  return std::nullopt;
}

void tellMissingNotificationServer(std::vector<DiagnosticCheck>& checks,
                                   const std::optional<NotificationPermission>& permission) {
  // An absent answer differs from `unavailable` too, so the checks stay untouched until the answer
  // is known.
  if (permission != NotificationPermission::unavailable) return;
  for (auto& check : checks)
    if (check.kind == DiagnosticCheck::Kind::notifications) {
      // Overrides whatever result the check held before, so this must run after the checks are
      // made.
      check.ok = false;
      check.message = "No notification server is running, so notifications cannot be shown";
    }
}

LoginItemState loginItemState(LoginItem::Status status) {
  switch (status) {
  case LoginItem::Status::enabled:
    return LoginItemState::enabled;
  case LoginItem::Status::notRegistered:
    return LoginItemState::notRegistered;
  case LoginItem::Status::requiresApproval:
    return LoginItemState::requiresApproval;
  case LoginItem::Status::notFound:
    return LoginItemState::notFound;
  }
  // Reached only by a status outside the named cases.
  return LoginItemState::unknown;
}

} // namespace velmora
