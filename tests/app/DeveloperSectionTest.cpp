/*
 * Checks the texts of the developer section as pure functions of their input: the scheduler line,
 * built up from whichever facts are present, and the short status words. Locale and time zone are
 * passed in, so the results don't depend on the machine.
 */
#include "app/DeveloperSection.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

using Facts = AppServices::SchedulerFacts;

TEST(DeveloperSectionTest, TheSchedulerLineNamesWhatIsKnown) {
  const QDateTime fire = QDateTime::fromString("2026-03-02T10:42:07Z", Qt::ISODate);
  // Missing facts drop their part of the line, and the final flag does not show in it. Intervals
  // lose their fraction: 59.9 gives 59. The largest 64-bit integer rounds up to
  // 9223372036854775808 as a double, one too many for that type, yet must still print.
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
  // Berlin is an hour ahead of UTC in early March, so 10:42:07 becomes 11:42:07, without AM in the
  // German format.
  EXPECT_EQ(DeveloperSection::schedulerLine({3, fire, Scheduler::Trigger::wake, 900, false}, "de_DE",
                                            "Europe/Berlin"),
            "Scheduler fired 3 times, last 11:42:07, (wake), every 900 s");
}

TEST(DeveloperSectionTest, StatusTexts) {
  EXPECT_EQ(DeveloperSection::permissionText(std::nullopt), "unknown");
  EXPECT_EQ(DeveloperSection::permissionText(NotificationPermission::denied), "turned off");
  EXPECT_EQ(DeveloperSection::permissionText(NotificationPermission::notDetermined), "not asked yet");
  EXPECT_EQ(DeveloperSection::lastActionText(std::nullopt), "none");
  EXPECT_EQ(DeveloperSection::lastActionText("opened"), "opened");
  EXPECT_EQ(DeveloperSection::loginItemText(LoginItem::Status::requiresApproval),
            "needs approval in System Settings");
  EXPECT_EQ(DeveloperSection::loginItemText(LoginItem::Status::notRegistered), "not registered");
}

} // namespace
} // namespace velmora
