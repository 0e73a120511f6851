/*
 * Checks the developer section's texts in two ways: by calling its static functions with chosen
 * facts, and by showing the QML section over real AppServices. In the view tests a click reaches
 * the services, and the lines are then read back from the scene by item name. The scene is settled
 * after each click before anything is compared.
 */
#include "app/services/DeveloperSection.h"

#include "QmlScene.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QTest>

#include <vector>

namespace velmora {
namespace {

using Facts = AppServices::SchedulerFacts;

TEST(DeveloperSectionTest, TheSchedulerLineNamesWhatIsKnown) {
  const QDateTime fire = QDateTime::fromString("2026-03-02T10:42:07Z", Qt::ISODate);
  const std::vector<std::pair<Facts, QString>> cases{
      {{}, "Scheduler fired 0 times"},
      {{1, fire, Scheduler::Trigger::start, std::nullopt, false},
       QString::fromUtf8("Scheduler fired 1 times, last 10:42:07\u202FAM, (start)")},
      {{2, fire, Scheduler::Trigger::interval, 60, true},
       QString::fromUtf8("Scheduler fired 2 times, last 10:42:07\u202FAM, (interval), every 60 s")},
      {{0, std::nullopt, std::nullopt, 59.9, true}, "Scheduler fired 0 times, every 59 s"},
      {{0, std::nullopt, std::nullopt, 9223372036854775807.0, false},
       "Scheduler fired 0 times, every 9223372036854775808 s"},
  };
  for (const auto& [facts, line] : cases)
    EXPECT_EQ(DeveloperSection::schedulerLine(facts, "en_US", "UTC"), line);
  // The zone and the locale both count: 10:42:07 UTC is 11:42:07 in Berlin, one hour ahead in
  // early March, and German times have no AM.
  EXPECT_EQ(DeveloperSection::schedulerLine({3, fire, Scheduler::Trigger::wake, 900, false}, "de_DE",
                                            "Europe/Berlin"),
            "Scheduler fired 3 times, last 11:42:07, (wake), every 900 s");
}

TEST(DeveloperSectionTest, StatusTexts) {
  // No value, meaning no answer is in yet, reads differently from the answer notDetermined.
  EXPECT_EQ(DeveloperSection::permissionText(std::nullopt), "unknown");
  EXPECT_EQ(DeveloperSection::permissionText(NotificationPermission::denied), "turned off");
  EXPECT_EQ(DeveloperSection::permissionText(NotificationPermission::notDetermined), "not asked yet");
  EXPECT_EQ(DeveloperSection::lastActionText(std::nullopt), "none");
  EXPECT_EQ(DeveloperSection::lastActionText("opened"), "opened");
  EXPECT_EQ(DeveloperSection::loginItemText(LoginItem::Status::requiresApproval),
            "needs approval in System Settings");
  EXPECT_EQ(DeveloperSection::loginItemText(LoginItem::Status::notRegistered), "not registered");
}

// The section over real services whose start-at-login entry lies in a
// temporary folder and whose schedulers stay off until asked.
struct DeveloperSectionViewTest : testing::Test {
  test::TempDir folder;
  std::unique_ptr<AppServices> services;
  // The scene is given a plain pointer to the services, which the fixture goes on owning. Declared
  // after them, it is destroyed first and never outlives what it shows.
  std::unique_ptr<test::QmlScene> scene;

  void SetUp() override {
    const auto program = test::stubProgram(folder.path());
    services = std::make_unique<AppServices>(
        Config::defaults(folder.path()),
        Environment{{"VELMORA_HOME", (folder / "home").string()},
                    {"XDG_CONFIG_HOME", (folder / "config").string()}},
        AppServices::Platform{[](const std::filesystem::path&) { return std::optional<double>(1.0); },
                              program});
    scene = std::make_unique<test::QmlScene>("DeveloperSection {}", QSize(500, 400),
                                             QVariantMap{{"services", QVariant::fromValue(services.get())}});
  }

  QString text(const char* name) const { return scene->item(name)->property("text").toString(); }
};

TEST_F(DeveloperSectionViewTest, TheButtonsActOnTheServicesAndTheLinesFollowThem) {
  EXPECT_EQ(text("loginItem"), "Login item: not registered");
  EXPECT_EQ(text("lastAction"), "Last action: none");
  EXPECT_FALSE(scene->item("loginItemError")->isVisible());

  // This file stands where the autostart folder has to be, so the first registration fails and the
  // second, once it is removed, succeeds.
  test::writeFile(folder / "config" / "autostart", "in the way");
  scene->click(scene->item("registerLoginItem"));
  scene->settle();
  // The status is the same as before the click, so the error line is the only sign of the failure.
  EXPECT_EQ(text("loginItem"), "Login item: not registered");
  EXPECT_TRUE(scene->item("loginItemError")->isVisible());

  std::filesystem::remove(folder / "config" / "autostart");
  scene->click(scene->item("registerLoginItem"));
  scene->settle();
  EXPECT_EQ(text("loginItem"), "Login item: enabled");
  EXPECT_FALSE(scene->item("loginItemError")->isVisible());
  scene->click(scene->item("unregisterLoginItem"));
  scene->settle();
  EXPECT_EQ(text("loginItem"), "Login item: not registered");

  // One button does both jobs, and its label tells which the next click does.
  EXPECT_EQ(text("scheduler"), "Start 1-minute scheduler test");
  scene->click(scene->item("scheduler"));
  scene->settle();
  EXPECT_EQ(text("scheduler"), "Stop scheduler");
  // The environment holds no override, so the test runs on its own 60 s.
  EXPECT_TRUE(text("schedulerLine").endsWith("every 60 s")) << text("schedulerLine").toStdString();
  scene->click(scene->item("scheduler"));
  scene->settle();
  EXPECT_EQ(text("scheduler"), "Start 1-minute scheduler test");
}

TEST_F(DeveloperSectionViewTest, ShowingItAsksForTheCurrentNotificationAnswer) {
  // Nothing is clicked here: showing the section is enough to replace "unknown". The answer
  // arrives later, so the test waits for the text to change.
  ASSERT_TRUE(QTest::qWaitFor([&] { return text("notifications") != "Notifications: unknown"; }, 5000));
  EXPECT_EQ(text("notifications"), "Notifications: unavailable (no notification server)");
}

} // namespace
} // namespace velmora
