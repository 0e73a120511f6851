#pragma once

#include <string_view>
#include <variant>

#include "core/notifications/NotificationAction.h"

namespace velmora {

// The user's answer to a delivered notification.
class NotificationResponse {
public:
  // One of the notification's buttons was chosen.
  struct Action {
    NotificationAction action;
    bool operator==(const Action&) const = default;
  };
  // The notification itself was clicked.
  struct Opened {
    bool operator==(const Opened&) const = default;
  };
  // The notification was dismissed, or answered in a way we do not know.
  struct Dismissed {
    bool operator==(const Dismissed&) const = default;
  };
  using Case = std::variant<Action, Opened, Dismissed>;

  static NotificationResponse action(NotificationAction action) {
    return NotificationResponse(Action{action});
  }
  static NotificationResponse opened() { return NotificationResponse(Opened{}); }
  static NotificationResponse dismissed() { return NotificationResponse(Dismissed{}); }

  // Reads the identifier the system reports for the user's choice: one of our
  // action identifiers, else the system's identifier for a click on the
  // notification itself, else anything (a dismissal included) as dismissed.
  static NotificationResponse fromIdentifiers(std::string_view actionIdentifier,
                                              std::string_view defaultIdentifier);

  const Case& value() const { return value_; }

  bool operator==(const NotificationResponse&) const = default;

private:
  explicit NotificationResponse(Case value) : value_(value) {}

  Case value_;
};

} // namespace velmora
