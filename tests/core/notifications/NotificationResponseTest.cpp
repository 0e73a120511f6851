/*
 * Checks how a pair of identifiers, the chosen one and the one that stands for a plain click,
 * becomes a NotificationResponse, and when two responses count as equal. A known action string
 * gives that action, the click identifier gives opened, and the other strings tried here give
 * dismissed.
 */
#include "core/notifications/NotificationResponse.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr std::string_view clickIdentifier = "default";
constexpr std::string_view dismissIdentifier = "dismiss";

TEST(NotificationResponseTest, ReadsTheChosenActionAClickOrADismissal) {
  EXPECT_EQ(NotificationResponse::fromIdentifiers("com.velmora.app.action.retry", clickIdentifier),
            NotificationResponse::action(NotificationAction::retry));
  for (const auto action : allNotificationActions) {
    EXPECT_EQ(NotificationResponse::fromIdentifiers(rawValue(action), clickIdentifier),
              NotificationResponse::action(action));
  }
  EXPECT_EQ(NotificationResponse::fromIdentifiers(clickIdentifier, clickIdentifier),
            NotificationResponse::opened());
  EXPECT_EQ(NotificationResponse::fromIdentifiers(dismissIdentifier, clickIdentifier),
            NotificationResponse::dismissed());
  // Shaped like an action but matching none, so it falls back to dismissed and not to opened; the
  // empty string below does the same.
  EXPECT_EQ(NotificationResponse::fromIdentifiers("com.velmora.app.action.snooze", clickIdentifier),
            NotificationResponse::dismissed());
  EXPECT_EQ(NotificationResponse::fromIdentifiers("", clickIdentifier), NotificationResponse::dismissed());
}

// Both arguments are the same string, so either reading would fit. The action lookup has to come
// before the comparison with the click identifier.
TEST(NotificationResponseTest, AnActionIdentifierWinsOverAnEqualDefaultIdentifier) {
  EXPECT_EQ(
      NotificationResponse::fromIdentifiers("com.velmora.app.action.later", "com.velmora.app.action.later"),
      NotificationResponse::action(NotificationAction::later));
}

TEST(NotificationResponseTest, EqualWhenTheSameCaseWithTheSameAction) {
  EXPECT_NE(NotificationResponse::action(NotificationAction::retry),
            NotificationResponse::action(NotificationAction::later));
  EXPECT_NE(NotificationResponse::opened(), NotificationResponse::dismissed());
}

} // namespace
} // namespace velmora
