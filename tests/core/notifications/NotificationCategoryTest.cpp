/*
 * Pins the identifiers, titles and button sets of notification actions and categories, and the
 * lookup from an identifier back to its value. Each enumeration is checked twice: a table compares
 * every value in its declared order and in both directions, and a list of near misses must find
 * nothing.
 */
#include "core/notifications/NotificationCategory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(NotificationActionTest, IdentifiersTitlesAndWhetherTheyOpenTheApp) {
  struct Row {
    NotificationAction action;
    std::string identifier;
    std::string title;
    bool opensApp;
  };
  // The rows follow the order of allNotificationActions, since the two are compared index by
  // index. A new action needs a row at its own place.
  const std::vector<Row> table = {
      {NotificationAction::logIn, "com.velmora.app.action.log-in", "Log in", true},
      {NotificationAction::retry, "com.velmora.app.action.retry", "Retry", false},
      {NotificationAction::later, "com.velmora.app.action.later", "Later", false},
      {NotificationAction::openApp, "com.velmora.app.action.open", "Open velmora", true},
      {NotificationAction::update, "com.velmora.app.action.update", "Update", false},
  };
  // Stops the test when the sizes differ, because the loop uses the table's index on the other
  // array.
  ASSERT_EQ(table.size(), allNotificationActions.size());
  for (std::size_t index = 0; index < table.size(); ++index) {
    const auto& row = table[index];
    SCOPED_TRACE(row.identifier);
    EXPECT_EQ(allNotificationActions[index], row.action);
    EXPECT_EQ(rawValue(row.action), row.identifier);
    EXPECT_EQ(title(row.action), row.title);
    EXPECT_EQ(opensApp(row.action), row.opensApp);
    // Looking up the identifier must lead back to the same action, which also keeps two actions
    // from sharing one.
    EXPECT_EQ(notificationActionFromRawValue(row.identifier), row.action);
  }
}

TEST(NotificationActionTest, OnlyTheFullIdentifiersNameAnAction) {
  // The match is exact: a changed case, a trailing space or a missing prefix fails. "openApp"
  // fails too, because that action's identifier ends in "open", unlike its name in the code.
  for (const auto text :
       {"", "retry", "Retry", "com.velmora.app.action.RETRY", "com.velmora.app.action.retry ",
        "com.velmora.app.action.openApp", "com.apple.UNNotificationDefaultActionIdentifier"}) {
    EXPECT_EQ(notificationActionFromRawValue(text), std::nullopt) << text;
  }
}

TEST(NotificationCategoryTest, NamesIdentifiersAndActionsInRegistrationOrder) {
  struct Row {
    NotificationCategory category;
    std::string name;
    std::vector<NotificationAction> actions;
  };
  using enum NotificationAction;
  // The order is that of allNotificationCategories, and the order of the actions within a row
  // counts as well. An empty list means that the category offers no buttons.
  const std::vector<Row> table = {
      {NotificationCategory::sessionExpired, "session-expired", {logIn}},
      {NotificationCategory::balanceLow, "balance-low", {}},
      {NotificationCategory::pausedQuota, "paused-quota", {retry, later}},
      {NotificationCategory::pausedKey, "paused-key", {openApp}},
      {NotificationCategory::failed, "failed", {retry, later}},
      {NotificationCategory::cleanupStopped, "cleanup-stopped", {openApp}},
      {NotificationCategory::recordingEnded, "recording-ended", {}},
      {NotificationCategory::updateAvailable, "update-available", {update, later}},
      {NotificationCategory::storageStopped, "storage-stopped", {openApp}},
  };
  ASSERT_EQ(table.size(), allNotificationCategories.size());
  for (std::size_t index = 0; index < table.size(); ++index) {
    const auto& row = table[index];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(allNotificationCategories[index], row.category);
    EXPECT_EQ(name(row.category), row.name);
    // The full identifier is the fixed prefix and the short name, such as
    // "com.velmora.app.category.balance-low".
    EXPECT_EQ(rawValue(row.category), "com.velmora.app.category." + row.name);
    EXPECT_EQ(actions(row.category), row.actions);
    EXPECT_EQ(notificationCategoryFromRawValue("com.velmora.app.category." + row.name), row.category);
  }
}

TEST(NotificationCategoryTest, OnlyTheFullIdentifiersNameACategory) {
  // The prefix alone, a further suffix and the prefix of notification identifiers must all fail,
  // so the identifier of a notification can't be taken for that of its category.
  for (const auto text :
       {"", "balance-low", "com.velmora.app.category.", "com.velmora.app.category.Balance-Low",
        "com.velmora.app.category.balance-low.x", "com.velmora.app.notification.balance-low"}) {
    EXPECT_EQ(notificationCategoryFromRawValue(text), std::nullopt) << text;
  }
}

} // namespace
} // namespace velmora
