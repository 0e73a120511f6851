#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// The buttons a notification can carry. The raw value is the action
// identifier under which the button is registered with the system.
enum class NotificationAction { logIn, retry, later, openApp, update };

inline constexpr std::array<NotificationAction, 5> allNotificationActions{
    NotificationAction::logIn, NotificationAction::retry, NotificationAction::later,
    NotificationAction::openApp, NotificationAction::update};

std::string_view rawValue(NotificationAction action);
// Exactly the five action identifiers; none for any other text.
std::optional<NotificationAction> notificationActionFromRawValue(std::string_view identifier);

// The button's label.
std::string_view title(NotificationAction action);
// Whether choosing the button brings the application to the front.
bool opensApp(NotificationAction action);

} // namespace velmora
