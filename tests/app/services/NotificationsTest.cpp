/*
 * Runs the notification bridge against a fake server on the test bus and checks both directions of
 * the traffic. Outgoing, a test delivers through Bridge, waits until its completion count reaches
 * the expected total, then reads what the server received. Incoming, the server invokes an action
 * or closes a notification, and the bridge's response handler appends to the recorded answers. All
 * of this is asynchronous, so the event loop must run before a result is read. Where a server is
 * wanted at the start, it is created before the Bridge, whose constructor waits for its
 * capabilities.
 */
#include "app/services/Notifications.h"

#include "FakeNotificationServer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include <optional>
#include <vector>

namespace velmora {
namespace {

using test::FakeNotificationServer;

struct Answer {
  std::string identifier;
  NotificationResponse response;
};

// A bridge on the test bus, with its answers and finished deliveries recorded.
struct Bridge {
  Notifications notifications;
  std::vector<Answer> answers;
  int delivered = 0;

  Bridge() {
    notifications.activate();
    // The handler keeps `this`, so a Bridge must stay at the address where it was built; a copy or
    // move would leave answers going to the old object.
    notifications.setOnResponse([this](const std::string& identifier, const NotificationResponse& response) {
      answers.push_back({identifier, response});
    });
    // qWait runs the event loop while it waits, so replies from the bus can be handled; a plain
    // sleep would hold them back.
    QTest::qWait(100); // the server's capabilities
  }
  void deliver(const std::string& identifier, NotificationCategory category = NotificationCategory::failed,
               const std::string& body = "body") {
    // This counts finished deliveries, not successful ones: the callback is also expected when
    // there is no server and when the server refuses.
    notifications.deliver(identifier, category, "title", body, [this] { ++delivered; });
  }
  // The count is a running total for the Bridge's whole life, not the number since the last wait.
  // It must match exactly: after three deliveries, the next wait asks for 4. A total already
  // passed gives false after 5 seconds.
  bool waitForDeliveries(int count) {
    return QTest::qWaitFor([&] { return delivered == count; }, 5000);
  }
  // Turns the callback into a return value. On a timeout the result is empty, which compares
  // unequal to every permission, so the caller's check fails as well.
  std::optional<NotificationPermission> permission() {
    std::optional<NotificationPermission> answer;
    notifications.permission([&](NotificationPermission permission) { answer = permission; });
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    return answer;
  }
};

TEST(NotificationsTest, WithoutAServerNotificationsAreUnavailable) {
  Bridge bridge;
  EXPECT_EQ(bridge.permission(), NotificationPermission::unavailable);
  std::optional<NotificationPermission> asked;
  bridge.notifications.requestAuthorization([&](NotificationPermission permission) { asked = permission; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked.has_value(); }, 5000));
  EXPECT_EQ(asked, NotificationPermission::unavailable);
  // A delivery with nobody to show it must still finish, or whoever waits for its callback would
  // wait forever.
  bridge.deliver("com.velmora.app.notification.failed");
  EXPECT_TRUE(bridge.waitForDeliveries(1));
}

TEST(NotificationsTest, EachCategoryOffersItsButtonsAndAClickOnTheNotification) {
  FakeNotificationServer server;
  Bridge bridge;
  EXPECT_EQ(bridge.permission(), NotificationPermission::allowed);

  // Actions travel as one flat list that alternates key and label, so each button takes two
  // strings. An empty list means the category has no buttons of its own.
  const std::vector<std::pair<NotificationCategory, QStringList>> cases{
      {NotificationCategory::sessionExpired, {"com.velmora.app.action.log-in", "Log in"}},
      {NotificationCategory::balanceLow, {}},
      {NotificationCategory::pausedQuota,
       {"com.velmora.app.action.retry", "Retry", "com.velmora.app.action.later", "Later"}},
      {NotificationCategory::pausedKey, {"com.velmora.app.action.open", "Open velmora"}},
      {NotificationCategory::recordingEnded, {}},
      {NotificationCategory::updateAvailable,
       {"com.velmora.app.action.update", "Update", "com.velmora.app.action.later", "Later"}},
  };
  for (const auto& [category, _] : cases) bridge.deliver(std::string(rawValue(category)), category);
  ASSERT_TRUE(bridge.waitForDeliveries(int(cases.size())));
  // Stops the test on a mismatch, since the loop below indexes both lists with the same i. It also
  // relies on deliveries arriving in the order they were made.
  ASSERT_EQ(server.received().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& sent = server.received()[i];
    EXPECT_EQ(sent.appName, "velmora");
    EXPECT_EQ(sent.summary, "title");
    // The click on the notification itself comes first, with an empty label. So balanceLow sends
    // two strings, and pausedQuota six: "default", "", then retry and later with their labels.
    EXPECT_EQ(sent.actions, QStringList({"default", ""}) + cases[i].second);
  }
}

// From the build tree the icon is the build's drawing, by its file address;
// an installed program names its installed icon (the install test).
TEST(NotificationsTest, ANotificationNamesTheDesktopEntryAndCarriesTheApplicationsIcon) {
  FakeNotificationServer server;
  Bridge bridge;
  bridge.deliver("com.velmora.app.notification.failed");
  ASSERT_TRUE(bridge.waitForDeliveries(1));
  ASSERT_EQ(server.received().size(), 1u);
  const auto& sent = server.received()[0];
  EXPECT_EQ(sent.hints.value("desktop-entry").toString(), "com.velmora.app");
  const QUrl icon(sent.appIcon);
  // A bare path or a theme icon name has no file scheme and would fail here.
  ASSERT_TRUE(icon.isLocalFile()) << sent.appIcon.toStdString();
  EXPECT_TRUE(icon.toLocalFile().endsWith("/hicolor/scalable/apps/com.velmora.app.svg"));
  EXPECT_TRUE(QFileInfo(icon.toLocalFile()).isFile()) << sent.appIcon.toStdString();
}

TEST(NotificationsTest, ANotificationReplacesTheOneShownUnderItsIdentifier) {
  FakeNotificationServer server;
  Bridge bridge;
  // The second is sent before the server has answered the first.
  bridge.deliver("com.velmora.app.notification.failed");
  bridge.deliver("com.velmora.app.notification.failed");
  ASSERT_TRUE(bridge.waitForDeliveries(2));
  // The server chooses the id, and no event loop turn separates the two calls. The second can
  // therefore carry the right id only if it is held until the first is answered.
  EXPECT_EQ(server.received()[1].replacesId, server.received()[0].id);
  bridge.deliver("com.velmora.app.notification.balance-low", NotificationCategory::balanceLow);
  ASSERT_TRUE(bridge.waitForDeliveries(3));
  // In the notification protocol 0 means replace nothing. Three deliveries under two identifiers
  // leave two notifications shown.
  EXPECT_EQ(server.received()[2].replacesId, 0u);
  EXPECT_EQ(server.shown().size(), 2u);

  // Once closed, it is not replaced but shown anew.
  const uint first = server.shown().begin()->first;
  server.close(first);
  // Gives the closing signal time to arrive; until then the bridge would still count the
  // notification as shown.
  QTest::qWait(200);
  bridge.deliver("com.velmora.app.notification.failed");
  ASSERT_TRUE(bridge.waitForDeliveries(4));
  EXPECT_EQ(server.received().back().replacesId, 0u);
}

TEST(NotificationsTest, TheUsersAnswersComeBackAsResponses) {
  test::LogCapture log;
  FakeNotificationServer server;
  Bridge bridge;
  bridge.deliver("com.velmora.app.notification.failed");
  ASSERT_TRUE(bridge.waitForDeliveries(1));
  const uint id = server.shown().begin()->first;

  // A known action key gives that action and "default" gives opened. An empty key and an unknown
  // one, such as snooze, both fall back to dismissed.
  const std::vector<std::pair<QString, NotificationResponse>> cases{
      {"com.velmora.app.action.retry", NotificationResponse::action(NotificationAction::retry)},
      {"com.velmora.app.action.log-in", NotificationResponse::action(NotificationAction::logIn)},
      {"default", NotificationResponse::opened()},
      {"", NotificationResponse::dismissed()},
      {"com.velmora.app.action.snooze", NotificationResponse::dismissed()},
  };
  // All five go to the same notification, so an answer must not make the bridge forget its id.
  for (const auto& [key, _] : cases) server.invoke(id, key);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.answers.size() == cases.size(); }, 5000));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(bridge.answers[i].identifier, "com.velmora.app.notification.failed");
    EXPECT_EQ(bridge.answers[i].response, cases[i].second);
  }
  EXPECT_TRUE(log.has("notification delivered: failed"));
  EXPECT_TRUE(log.has("notification action: com.velmora.app.action.retry"));
  EXPECT_TRUE(log.has("notification opened"));
  EXPECT_TRUE(log.has("notification dismissed"));
}

TEST(NotificationsTest, OnlyTheServersAnswersToOurOwnNotificationsCount) {
  FakeNotificationServer server;
  Bridge bridge;
  bridge.deliver("com.velmora.app.notification.failed");
  ASSERT_TRUE(bridge.waitForDeliveries(1));
  const uint id = server.shown().begin()->first;

  // Two near misses: an id the bridge was never given, then the right id from a sender that is not
  // the server.
  server.invoke(id + 1, "com.velmora.app.action.retry");
  test::sendImpostorSignal("ActionInvoked", {id, QString("com.velmora.app.action.retry")});
  // Nothing should happen, so there is no condition to wait for; the fixed time lets a wrongly
  // accepted signal show up.
  QTest::qWait(300);
  EXPECT_TRUE(bridge.answers.empty());
}

TEST(NotificationsTest, ANewServerNumbersAfreshSoOldIdsAreForgotten) {
  // Held by pointer so the server can be replaced while the same Bridge lives on.
  auto server = std::make_unique<FakeNotificationServer>();
  Bridge bridge;
  bridge.deliver("com.velmora.app.notification.failed");
  ASSERT_TRUE(bridge.waitForDeliveries(1));
  const uint id = server->shown().begin()->first;

  server.reset();
  // The new server starts from the old id, so the numbers collide: a bridge that kept its old
  // table would take the retry below for an answer to its own notification.
  server = std::make_unique<FakeNotificationServer>(id);
  QTest::qWait(300);
  server->invoke(id, "com.velmora.app.action.retry");
  QTest::qWait(300);
  EXPECT_TRUE(bridge.answers.empty());

  bridge.deliver("com.velmora.app.notification.failed");
  ASSERT_TRUE(bridge.waitForDeliveries(2));
  // The old id must not be used for replacing either, since on the new server it could belong to
  // another notification.
  EXPECT_EQ(server->received().back().replacesId, 0u);
}

TEST(NotificationsTest, ARefusedDeliveryIsLoggedOnce) {
  test::LogCapture log;
  FakeNotificationServer server;
  server.refuse();
  Bridge bridge;
  bridge.deliver("com.velmora.app.notification.failed");
  ASSERT_TRUE(bridge.waitForDeliveries(1));
  EXPECT_EQ(log.starting("cannot deliver a notification: ").size(), 1u);
  EXPECT_FALSE(log.contains("notification delivered"));
}

TEST(NotificationsTest, BodiesAreEscapedOnlyForServersThatReadMarkup) {
  for (const bool markup : {false, true}) {
    SCOPED_TRACE(markup);
    // Capabilities are read when a Bridge starts, so each round needs a new server and a new
    // Bridge.
    FakeNotificationServer server(1, markup ? QStringList{"actions", "body", "body-markup"}
                                            : QStringList{"body"});
    Bridge bridge;
    bridge.deliver("com.velmora.app.notification.failed", NotificationCategory::failed, "<b>1</b> & 2");
    ASSERT_TRUE(bridge.waitForDeliveries(1));
    // The ampersand has to be escaped before the angle brackets, or "&lt;" would become
    // "&amp;lt;".
    EXPECT_EQ(server.received().back().body, markup ? "&lt;b&gt;1&lt;/b&gt; &amp; 2" : "<b>1</b> & 2");
  }
}

// The server shows the summary above the body: the body does not say it again.
TEST(NotificationsTest, TheBodyGoesOnFromTheTitle) {
  FakeNotificationServer server;
  Bridge bridge;
  struct Case {
    NotificationKind kind;
    const char* title;
    const char* body;
  };
  const Case cases[] = {
      {NotificationKind::sessionExpired(), "Plaud session expired", "Log in to keep syncing."},
      {NotificationKind::pausedQuota(ModelProvider::elevenlabs, 3), "Transcription stopped",
       "The ElevenLabs balance is used up. 3 recordings are waiting."},
      {NotificationKind::pausedKey(ModelProvider::openai), "OpenAI rejected the API key",
       "Open velmora to change it."},
      // A body that only begins with the title's words stays whole.
      {NotificationKind::failed(2), "Transcription failed", "Transcription failed for 2 recordings."},
  };
  // This overload takes its own callback, so Bridge's counter stays at 0 and the test keeps a
  // separate one.
  int delivered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    bridge.notifications.deliver(c.kind, [&] { ++delivered; });
    // The case's index comes from its address, so `c` must be a reference into the array. The
    // third case has index 2 and waits for a total of 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == static_cast<int>(&c - cases) + 1; }, 5000));
    EXPECT_EQ(server.received().back().summary, c.title);
    EXPECT_EQ(server.received().back().body, c.body);
  }
}

} // namespace
} // namespace velmora
