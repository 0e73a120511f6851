/*
 * Pins how a scheduler turns a setting in minutes and the environment into an interval with a
 * tolerance, and when it then calls its action: at the start, after each whole interval, or after
 * a wake from sleep. The value tests only compare results; the others run the Qt event loop in
 * real time, since fires are delivered from it. A wait that ends on a condition proves that a fire
 * comes, and a fixed wait that none does, so the length of a fixed wait is part of the check.
 */
#include "app/services/Scheduler.h"

#include "FakeLoginManager.h"
#include "app/services/SleepMonitor.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <limits>
#include <vector>

namespace velmora {
namespace {

using Trigger = Scheduler::Trigger;
constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();

TEST(SchedulerTest, ConfigurationFromTheSettingAndTheTestInterval) {
  struct Case {
    std::int64_t minutes;
    Environment environment;
    double interval;
    double tolerance;
  };
  // The tolerance is a tenth of the interval, capped at 300 s: 900 gives 90, 3000 gives just 300,
  // and 3600 gives 300 where a tenth would be 360. Fewer than one minute counts as one. A test
  // interval replaces the setting only when it is a positive whole number that fits 64 bits: "+45"
  // is read, while zero, a negative number, letters, a leading blank or a number one too large
  // leave the 15 minutes in force.
  const std::vector<Case> cases{
      {15, {}, 900, 90},
      {1, {}, 60, 6},
      {0, {}, 60, 6},
      {-5, {}, 60, 6},
      {std::numeric_limits<std::int64_t>::min(), {}, 60, 6},
      {50, {}, 3000, 300},
      {60, {}, 3600, 300},
      // Minutes whose seconds would not fit a signed 64-bit integer are clamped.
      {int64Max, {}, double(int64Max / 60 * 60), 300},
      {15, {{"VELMORA_TEST_INTERVAL_SECONDS", "30"}}, 30, 3},
      {15, {{"VELMORA_TEST_INTERVAL_SECONDS", "+45"}}, 45, 4.5},
      {15, {{"VELMORA_TEST_INTERVAL_SECONDS", "9223372036854775807"}}, double(int64Max), 300},
      {15, {{"VELMORA_TEST_INTERVAL_SECONDS", "9223372036854775808"}}, 900, 90},
      {15, {{"VELMORA_TEST_INTERVAL_SECONDS", "0"}}, 900, 90},
      {15, {{"VELMORA_TEST_INTERVAL_SECONDS", "-5"}}, 900, 90},
      {15, {{"VELMORA_TEST_INTERVAL_SECONDS", "abc"}}, 900, 90},
      {15, {{"VELMORA_TEST_INTERVAL_SECONDS", " 30"}}, 900, 90},
      {15, {{"VELMORA_TEST_INTERVAL_SECONDS", ""}}, 900, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    const auto configuration = Scheduler::Configuration::from(c.minutes, c.environment);
    // In these rows the fires at the start and after a wake are both on, whatever the minutes and
    // the test interval say.
    EXPECT_EQ(configuration, (Scheduler::Configuration{c.interval, c.tolerance, true, true}));
  }
}

TEST(SchedulerTest, EveryConfigurationHasAnIntervalOfAtLeastOneSecond) {
  // The tolerance follows the raised interval, not the one passed in: 0.5 s becomes 1 s and then
  // gives 0.1, not 0.05.
  EXPECT_EQ(Scheduler::Configuration::make(0.5, false, true),
            (Scheduler::Configuration{1, 0.1, false, true}));
  EXPECT_EQ(Scheduler::Configuration::make(-3, true, false), (Scheduler::Configuration{1, 0.1, true, false}));
  EXPECT_EQ(Scheduler::Configuration::make(Scheduler::updateInterval(), true, true),
            (Scheduler::Configuration{3600, 300, true, true}));
}

TEST(SchedulerTest, TheEnvironmentDecidesWhetherTheSyncSchedulerRuns) {
  // "1" and "0" decide by themselves, so "1" runs the scheduler even beside a VELMORA_HOME.
  // Another value such as "yes" decides nothing; then a VELMORA_HOME in the environment turns the
  // scheduler off, and without one it runs.
  const std::vector<std::pair<Environment, bool>> cases{
      {{}, true},
      {{{"VELMORA_SCHEDULER", "1"}, {"VELMORA_HOME", "/tmp/v"}}, true},
      {{{"VELMORA_SCHEDULER", "0"}}, false},
      {{{"VELMORA_SCHEDULER", "yes"}, {"VELMORA_HOME", ""}}, false},
      {{{"VELMORA_SCHEDULER", "yes"}}, true},
      {{{"VELMORA_HOME", "/tmp/v"}}, false},
      {{{"PATH", "/usr/bin"}}, true},
  };
  for (const auto& [environment, enabled] : cases)
    EXPECT_EQ(Scheduler::enabledByEnvironment(environment), enabled);
}

TEST(SchedulerTest, TriggersReadBackFromTheirRawValues) {
  for (auto trigger : {Trigger::start, Trigger::interval, Trigger::wake})
    EXPECT_EQ(Scheduler::triggerFromRawValue(Scheduler::rawValue(trigger)), trigger);
  EXPECT_EQ(Scheduler::rawValue(Trigger::wake), "wake");
  // A text that is no raw value gives nothing rather than a default trigger, and a capital letter
  // is enough to make it one.
  EXPECT_EQ(Scheduler::triggerFromRawValue("Start"), std::nullopt);
}

// Records the fires of one scheduler, with the time since the test began.
struct Fires {
  QElapsedTimer clock;
  std::vector<std::pair<Trigger, qint64>> fires;
  Fires() { clock.start(); }
  // The action keeps a pointer to this object. Declare a Fires before the scheduler that gets its
  // action, so that it is destroyed after it, and do not copy or move it in between.
  Scheduler::Action action() {
    return [this](Trigger trigger) { fires.emplace_back(trigger, clock.elapsed()); };
  }
  std::size_t count(Trigger trigger) const {
    return std::size_t(
        std::count_if(fires.begin(), fires.end(), [&](auto& fire) { return fire.first == trigger; }));
  }
};

TEST(SchedulerTest, StartAndStopAreLoggedWithTheIdentifier) {
  test::LogCapture log;
  Fires fires;
  Scheduler scheduler("com.velmora.app.sync", fires.action(), nullptr);
  // Stopping a scheduler that was never started is allowed and logs nothing.
  scheduler.stop();
  EXPECT_TRUE(log.lines().empty());

  scheduler.start(Scheduler::Configuration::make(900, false, false));
  // Starting a running scheduler stops it first, hence the "stopped" line between the two starts.
  // The log cuts 60.9 down to whole seconds, while the configuration keeps the fraction.
  scheduler.start(Scheduler::Configuration::make(60.9, false, true));
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"scheduler com.velmora.app.sync started, interval 900 s",
                                      "scheduler com.velmora.app.sync stopped",
                                      "scheduler com.velmora.app.sync started, interval 60 s"}));
  EXPECT_EQ(scheduler.configuration(), Scheduler::Configuration::make(60.9, false, true));
  scheduler.stop();
  EXPECT_EQ(scheduler.configuration(), std::nullopt);
}

TEST(SchedulerTest, FiresOnceAtStartOnlyWhenAsked) {
  Fires fires;
  Scheduler scheduler("s", fires.action(), nullptr);
  scheduler.start(Scheduler::Configuration::make(900, true, false));
  EXPECT_TRUE(fires.fires.empty()) << "the start fire waits for the main thread to be free";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !fires.fires.empty(); }, 2000));

  // The same scheduler again, now without the start fire: the count has to stay at the one fire
  // from before.
  scheduler.start(Scheduler::Configuration::make(900, false, false));
  QTest::qWait(200);
  EXPECT_EQ(fires.fires.size(), 1u);
  EXPECT_EQ(fires.count(Trigger::start), 1u);
}

// Intervals longer than one of Qt's timer runs are reached through several
// runs; each interval is counted from the end of the last fire.
TEST(SchedulerTest, IntervalFiresComeAfterTheWholeIntervalThroughChainedTimerRuns) {
  Fires fires;
  // The last argument limits one timer run to 50 ms, so an interval of 1 s takes about twenty of
  // them.
  Scheduler scheduler("s", fires.action(), nullptr, nullptr, std::chrono::milliseconds(50));
  scheduler.start(Scheduler::Configuration::make(1, false, false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fires.fires.size() == 2; }, 5000));
  EXPECT_EQ(fires.count(Trigger::interval), 2u);
  // An interval of 1000 ms less its tolerance of 100 ms leaves 900 ms; the bound lies 50 ms below
  // that. A fire after a single 50 ms run would fail here.
  EXPECT_GE(fires.fires[0].second, 850);
  EXPECT_GE(fires.fires[1].second - fires.fires[0].second, 850);
}

TEST(SchedulerTest, AnIntervalBeyondQtsTimerNeitherFiresEarlyNorWarns) {
  // Qt takes the message handler as a plain function pointer, so the lambda cannot capture and the
  // list has to be static. It outlives the test, which is why it is cleared first.
  static std::vector<QString> warnings;
  warnings.clear();
  const auto previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg) warnings.push_back(text);
      });
  test::LogCapture log;
  Fires fires;
  Scheduler scheduler("s", fires.action(), nullptr);
  scheduler.start(Scheduler::Configuration::from(int64Max, {}));
  QTest::qWait(300);
  // 40 days are 3456000000 ms, more than the 2147483647 ms that a signed 32-bit count can hold.
  scheduler.start(Scheduler::Configuration::make(40.0 * 86400, false, false));
  QTest::qWait(300);
  qInstallMessageHandler(previous);

  EXPECT_EQ(fires.count(Trigger::interval), 0u);
  EXPECT_TRUE(warnings.empty()) << warnings.front().toStdString();
  // The clamped interval is 9223372036854775800 s, which a double cannot hold exactly; the nearest
  // one is 9223372036854775808, and that is what the log shows.
  EXPECT_TRUE(log.has("scheduler s started, interval 9223372036854775808 s"));
}

TEST(SchedulerTest, AnActionThatStopsTheSchedulerIsNotFollowedByAnotherFire) {
  Fires fires;
  std::unique_ptr<Scheduler> scheduler;
  // The action reaches the scheduler through the pointer declared above. It is filled by the time
  // the action runs, because fires come from the event loop and not from the constructor.
  scheduler = std::make_unique<Scheduler>(
      "s",
      [&](Trigger trigger) {
        fires.fires.emplace_back(trigger, fires.clock.elapsed());
        scheduler->stop();
      },
      nullptr);
  scheduler->start(Scheduler::Configuration::make(1, false, false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fires.fires.empty(); }, 3000));
  // Longer than the interval of 1 s, so a timer armed again after the stop would show up.
  QTest::qWait(1500);
  EXPECT_EQ(fires.fires.size(), 1u);
}

TEST(SchedulerTest, FiresAfterEachWakeOnlyWhileItAsksForIt) {
  test::FakeLoginManager loginManager;
  SleepMonitor monitor;
  Fires fires;
  Scheduler scheduler("s", fires.action(), &monitor);
  // With an interval of 900 s and no start fire, whatever is counted during this test comes from a
  // wake.
  scheduler.start(Scheduler::Configuration::make(900, false, true));
  QTest::qWait(100);

  loginManager.prepareForSleep(true);
  loginManager.prepareForSleep(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fires.count(Trigger::wake) == 1; }, 3000));
  // The end of a sleep counts by itself, even when no beginning was announced before it.
  loginManager.prepareForSleep(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fires.count(Trigger::wake) == 2; }, 3000));

  // A restart without wake fires leaves no observer behind; neither does stop.
  scheduler.start(Scheduler::Configuration::make(900, false, false));
  loginManager.prepareForSleep(false);
  QTest::qWait(300);
  scheduler.start(Scheduler::Configuration::make(900, false, true));
  scheduler.stop();
  loginManager.prepareForSleep(false);
  QTest::qWait(300);
  EXPECT_EQ(fires.fires.size(), 2u);
}

} // namespace
} // namespace velmora
