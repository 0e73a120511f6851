#include "app/model/StatusFacts.h"

namespace velmora {

std::optional<bool> notificationsAllowed(const std::optional<NotificationPermission>& permission) {
  if (permission == NotificationPermission::allowed) return true;
  if (permission == NotificationPermission::denied) return false;
  return std::nullopt;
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
  return LoginItemState::unknown;
}

} // namespace velmora
