#pragma once

#include "core/record/CapturePermissions.h"
#include "core/status/LiveBalance.h"
#include "core/status/LoginItemState.h"

#include <optional>

namespace velmora {

// What only the application knows, handed to the snapshot.
struct AppFacts {
  // None while the notification permission is not known.
  std::optional<bool> notificationsAllowed = std::nullopt;
  LoginItemState loginItem = LoginItemState::unknown;
  // The balance last read live from the speech service.
  std::optional<LiveBalance> liveBalance = std::nullopt;
  CapturePermissions capturePermissions = {};

  bool operator==(const AppFacts&) const = default;
};

} // namespace velmora
