/*
 * Builds real AppServices over a temporary folder and checks which timers run, what reaches the
 * callbacks and what state is kept for the views. The fixture makes each instance from a
 * configuration, an environment and a platform, and its callbacks append to three vectors. Fires
 * and notification answers arrive while the event loop runs, so the tests wait on those vectors or
 * on the kept state before they compare. Tests about notifications and the login item set
 * VELMORA_HOME, which keeps both timers off unless other variables turn them on.
 */
#include "app/services/AppServices.h"

#include "FakeLoginManager.h"
#include "FakeNotificationServer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QTest>

#include <vector>

namespace velmora {
namespace {

using Trigger = Scheduler::Trigger;

// The callbacks made here capture the fixture and write to its vectors. Each test holds its
// services in a local variable, so they are gone before the vectors and the folder are.
struct AppServicesTest : testing::Test {
  test::TempDir folder;

  // Takes minutes, while the schedulers and their facts count in seconds: 15 reads back as 900.
  Config config(std::int64_t intervalMinutes) {
    auto config = Config::defaults(folder.path());
    config.settings.intervalMinutes = intervalMinutes;
    return config;
  }
  // The function answers 1.0 for every path, so nothing read through it depends on the machine
  // that runs the tests.
  AppServices::Platform platform() {
    const auto program = test::stubProgram(folder.path());
    return {[](const std::filesystem::path&) { return std::optional<double>(1.0); }, program};
  }
  // An environment whose start-at-login entry lies in the test's folder.
  Environment environment(Environment more = {}) {
    // The entry's path is built below this folder, so registering in a test leaves the
    // configuration of the user who runs it alone.
    more.emplace("XDG_CONFIG_HOME", (folder / "config").string());
    return more;
  }
  std::unique_ptr<AppServices> services(const std::optional<Config>& config, const Environment& environment) {
    auto made = std::make_unique<AppServices>(config, environment, platform());
    // The callbacks are set once the constructor has returned. The launch fires are seen only
    // because they come later, while a test waits; one from inside the constructor would miss the
    // vectors.
    made->setOnScheduledRun([this](Trigger trigger) { syncRuns.push_back(trigger); });
    made->setOnUpdateCheck([this](Trigger trigger) { updateChecks.push_back(trigger); });
    made->setOnNotificationResponse(
        [this](const NotificationResponse& response) { responses.push_back(response); });
    return made;
  }

  std::vector<Trigger> syncRuns;
  std::vector<Trigger> updateChecks;
  std::vector<NotificationResponse> responses;
};

TEST_F(AppServicesTest, AtLaunchBothSchedulersStartAndTheirFirstFiresReachTheCallbacks) {
  test::LogCapture log;
  // The new variable hides the member function of the same name already in its own initializer,
  // hence the explicit this.
  auto services = this->services(config(15), {});
  EXPECT_EQ(services->schedulerFacts().interval, 900);
  // 15 minutes give 900 s, and the second value is a tenth of that, 90. The third is true here and
  // false after a changed interval, in step with the fire at start that only the launch brings.
  EXPECT_EQ(services->scheduler().configuration(), (Scheduler::Configuration{900, 90, true, true}));
  ASSERT_NE(services->updateScheduler(), nullptr);
  EXPECT_EQ(services->updateScheduler()->configuration(), (Scheduler::Configuration{3600, 300, true, true}));

  ASSERT_TRUE(QTest::qWaitFor([&] { return syncRuns.size() == 1 && updateChecks.size() == 1; }, 3000));
  EXPECT_EQ(syncRuns, std::vector<Trigger>{Trigger::start});
  // These facts cover the sync scheduler alone: two timers have fired by now, yet the count is 1.
  EXPECT_EQ(services->schedulerFacts().fires, 1);
  EXPECT_EQ(services->schedulerFacts().lastTrigger, Trigger::start);
  EXPECT_TRUE(services->schedulerFacts().lastFire.has_value());
  EXPECT_TRUE(log.has("scheduled run: start"));
  EXPECT_TRUE(log.has("update check: start"));
}

TEST_F(AppServicesTest, WhatTheEnvironmentAndTheSettingsStart) {
  // Without minutes the services get no configuration at all; without an interval the sync
  // scheduler is expected not to run.
  struct Case {
    std::optional<std::int64_t> minutes;
    Environment environment;
    std::optional<double> interval;
    bool updates;
  };
  // A missing configuration gives 900 s. VELMORA_HOME alone stops both timers although 5 minutes
  // are set; the two variables set to 1 bring them back, with 5 * 60 = 300 s. The override in
  // seconds wins over the setting, so 30 and not 300, and VELMORA_UPDATES=0 ends the update checks
  // without touching the sync timer.
  const std::vector<Case> cases{
      {std::nullopt, {}, 900, true},
      {5, {{"VELMORA_HOME", "/tmp/v"}}, std::nullopt, false},
      {5, {{"VELMORA_HOME", "/tmp/v"}, {"VELMORA_SCHEDULER", "1"}, {"VELMORA_UPDATES", "1"}}, 300, true},
      {5, {{"VELMORA_TEST_INTERVAL_SECONDS", "30"}}, 30, true},
      {5, {{"VELMORA_UPDATES", "0"}}, 300, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment.size());
    auto services = this->services(c.minutes ? std::optional<Config>(config(*c.minutes)) : std::nullopt,
                                   environment(c.environment));
    EXPECT_EQ(services->schedulerFacts().interval, c.interval);
    EXPECT_EQ(services->scheduler().configuration().has_value(), c.interval.has_value());
    EXPECT_EQ(services->updateScheduler() != nullptr, c.updates);
  }
}

TEST_F(AppServicesTest, AChangedIntervalRestartsTheTimerWithoutAFire) {
  test::LogCapture log;
  auto services = this->services(config(15), environment());
  // The launch fire has to be in before the interval changes, or a late one would look like a fire
  // caused by the restart.
  ASSERT_TRUE(QTest::qWaitFor([&] { return syncRuns.size() == 1; }, 3000));

  // The interval already in force must not restart the timer, so the log still holds just the
  // start from launch.
  services->intervalChanged(15);
  EXPECT_EQ(log.starting("scheduler com.velmora.app.sync started").size(), 1u);
  services->intervalChanged(30);
  EXPECT_EQ(services->scheduler().configuration(), (Scheduler::Configuration{1800, 180, false, true}));
  EXPECT_EQ(services->schedulerFacts().interval, 1800);
  EXPECT_FALSE(services->schedulerFacts().isTest);
  // There is no condition to wait for when nothing should happen; running the event loop for a
  // while gives an unwanted fire the time to show.
  QTest::qWait(200);
  EXPECT_EQ(syncRuns.size(), 1u);

  // A timer the developer stopped is not started by a settings change.
  services->stopScheduler();
  services->intervalChanged(60);
  EXPECT_EQ(services->scheduler().configuration(), std::nullopt);
  EXPECT_EQ(services->schedulerFacts().interval, std::nullopt);
}

TEST_F(AppServicesTest, TheSchedulerTestCountsAfreshOnItsOwnInterval) {
  // The second number is the interval the scheduler test runs on: 60 s by itself, or the override
  // where one is in force. With 30 as the override, neither the 45 minutes set below nor the
  // test's own 60 s count.
  for (const auto& [variable, interval] : std::vector<std::pair<std::string, double>>{{"", 60}, {"30", 30}}) {
    SCOPED_TRACE(variable);
    // The vector outlives the round. Left filled, it would satisfy the second round's wait at
    // once, before that round's launch fire.
    syncRuns.clear();
    auto services = this->services(config(15), environment({{"VELMORA_TEST_INTERVAL_SECONDS", variable}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return syncRuns.size() == 1; }, 3000));
    services->intervalChanged(45);
    EXPECT_EQ(services->schedulerFacts().interval, variable.empty() ? 2700 : 30)
        << "an override stays in force";

    services->startSchedulerTest();
    // The test timer does not fire at start, so the fact's count begins again at 0 while syncRuns
    // keeps its one entry from launch.
    EXPECT_EQ(services->scheduler().configuration(), Scheduler::Configuration::make(interval, false, true));
    EXPECT_EQ(services->schedulerFacts().fires, 0);
    EXPECT_TRUE(services->schedulerFacts().isTest);
    // A settings change during the test is not taken up: 120 minutes would read as 7200 s.
    services->intervalChanged(120);
    EXPECT_EQ(services->schedulerFacts().interval, interval);
    QTest::qWait(200);
    EXPECT_EQ(syncRuns.size(), 1u);

    services->stopScheduler();
    EXPECT_EQ(services->schedulerFacts().interval, std::nullopt);
    // Stopping clears the interval but not the mark that the last timer was a test.
    EXPECT_TRUE(services->schedulerFacts().isTest);
  }
}

TEST_F(AppServicesTest, EachWakeFiresBothSchedulers) {
  // Declared before the services, so it is there when they are built and is destroyed after them.
  test::FakeLoginManager loginManager;
  auto services = this->services(config(15), environment());
  ASSERT_TRUE(QTest::qWaitFor([&] { return syncRuns.size() == 1 && updateChecks.size() == 1; }, 3000));
  // The login manager's signal carries true before the sleep and false after it, so false is the
  // wake.
  loginManager.prepareForSleep(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return syncRuns.size() == 2 && updateChecks.size() == 2; }, 3000));
  EXPECT_EQ(syncRuns.back(), Trigger::wake);
  EXPECT_EQ(updateChecks.back(), Trigger::wake);
  EXPECT_EQ(services->schedulerFacts().fires, 2);
  EXPECT_EQ(services->schedulerFacts().lastTrigger, Trigger::wake);
}

TEST_F(AppServicesTest, AnswersAreRecordedBeforeTheyAreHandedOn) {
  test::FakeNotificationServer server;
  auto services = this->services(config(15), environment({{"VELMORA_HOME", "/tmp/v"}}));
  std::vector<std::optional<std::string>> seenByCallback;
  // Replaces the fixture's callback, so it must fill responses itself for the wait below. Reading
  // lastAction inside the callback is what proves the order: recorded afterwards, it would still
  // show the previous answer.
  services->setOnNotificationResponse([&](const NotificationResponse& response) {
    responses.push_back(response);
    seenByCallback.push_back(services->lastAction());
  });
  bool delivered = false;
  services->notifications().deliver(NotificationKind::failed(2), [&] { delivered = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return delivered; }, 5000));
  const uint id = server.shown().begin()->first;

  // Both answers go to the same notification. The key default stands for a press on the
  // notification itself and is recorded as "opened".
  server.invoke(id, "com.velmora.app.action.retry");
  server.invoke(id, "default");
  ASSERT_TRUE(QTest::qWaitFor([&] { return responses.size() == 2; }, 5000));
  EXPECT_EQ(responses[0], NotificationResponse::action(NotificationAction::retry));
  EXPECT_EQ(seenByCallback,
            (std::vector<std::optional<std::string>>{"com.velmora.app.action.retry", "opened"}));
}

// The test notification has the buttons of a failed sync; its Retry must not
// start a real retry, which could spend the user's credits.
TEST_F(AppServicesTest, AnswersToTheTestNotificationAreOnlyRecorded) {
  test::FakeNotificationServer server;
  auto services = this->services(config(15), environment({{"VELMORA_HOME", "/tmp/v"}}));
  services->sendTestNotification();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.shown().size() == 1; }, 5000));
  EXPECT_EQ(services->notificationPermission(), NotificationPermission::allowed);
  const auto& sent = server.received().back();
  EXPECT_EQ(sent.summary, "velmora test");
  EXPECT_EQ(sent.body, "A test notification. Press Retry or Later.");
  // The list alternates key and label, so the six strings are three actions; the default one has
  // an empty label and therefore no button text.
  EXPECT_EQ(sent.actions, (QStringList{"default", "", "com.velmora.app.action.retry", "Retry",
                                       "com.velmora.app.action.later", "Later"}));

  server.invoke(server.shown().begin()->first, "com.velmora.app.action.retry");
  ASSERT_TRUE(QTest::qWaitFor([&] { return services->lastAction().has_value(); }, 5000));
  EXPECT_EQ(services->lastAction(), "com.velmora.app.action.retry");
  // The answer is recorded before it would be handed on, so the wait above can end too early to
  // prove that no callback follows.
  QTest::qWait(200);
  EXPECT_TRUE(responses.empty());
}

TEST_F(AppServicesTest, ThePermissionReadsUnavailableWithoutAServer) {
  auto services = this->services(config(15), environment({{"VELMORA_HOME", "/tmp/v"}}));
  EXPECT_EQ(services->notificationPermission(), std::nullopt);
  // No value means nobody has asked yet. The answer to this request comes later through the event
  // loop, and only then does the lack of a server read as unavailable.
  services->refreshNotificationPermission();
  ASSERT_TRUE(QTest::qWaitFor([&] { return services->notificationPermission().has_value(); }, 5000));
  EXPECT_EQ(services->notificationPermission(), NotificationPermission::unavailable);
}

TEST_F(AppServicesTest, LoginItemOutcomesAreKeptForTheViews) {
  auto services = this->services(config(15), environment({{"VELMORA_HOME", "/tmp/v"}}));
  EXPECT_EQ(services->loginItemStatus(), LoginItem::Status::notRegistered);

  // A plain file where the autostart folder belongs makes the registration fail. The services keep
  // the failure as text instead of throwing it at the caller.
  test::writeFile(folder / "config" / "autostart", "in the way");
  services->registerLoginItem();
  EXPECT_EQ(services->loginItemStatus(), LoginItem::Status::notRegistered);
  ASSERT_TRUE(services->loginItemError().has_value());
  EXPECT_NE(services->loginItemError()->find("autostart"), std::string::npos);

  std::filesystem::remove(folder / "config" / "autostart");
  // A registration that succeeds also clears the error kept from the one before.
  services->registerLoginItem();
  EXPECT_EQ(services->loginItemStatus(), LoginItem::Status::enabled);
  EXPECT_EQ(services->loginItemError(), std::nullopt);
  services->unregisterLoginItem();
  EXPECT_EQ(services->loginItemStatus(), LoginItem::Status::notRegistered);

  // The entry changes behind the services' back and names a program that does not exist, so the
  // kept status has to be refreshed to show it.
  test::writeFile(services->loginItem().entryPath(), "[Desktop Entry]\nExec=/gone\n");
  services->refreshLoginItemStatus();
  EXPECT_EQ(services->loginItemStatus(), LoginItem::Status::notFound);
}

TEST_F(AppServicesTest, DeveloperModeNeedsExactlyOne) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"1", true}, {"true", false}, {" 1", false}, {"1 ", false}, {"", false}};
  // The value is compared whole: a space on either side or the word true leaves the mode off, as
  // does an unset variable below.
  for (const auto& [value, on] : cases) {
    auto services =
        this->services(config(15), environment({{"VELMORA_HOME", "/tmp/v"}, {"VELMORA_DEBUG", value}}));
    EXPECT_EQ(services->developerModeByEnvironment(), on) << value;
  }
  EXPECT_FALSE(
      this->services(config(15), environment({{"VELMORA_HOME", "/tmp/v"}}))->developerModeByEnvironment());
}

} // namespace
} // namespace velmora
