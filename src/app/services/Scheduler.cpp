/*
 * Fires one action on up to three occasions from a single-shot timer that is armed again and again
 * toward a steady-clock deadline. start() stores the configuration, arms the first interval and
 * hooks up the wake signal. When the timer ends, it either runs on toward the same deadline or
 * fires and sets a new one. Start and wake fires leave the deadline alone, so they do not shift
 * the interval. The armed paths read configuration_, which therefore has to be set before them.
 */
#include "app/services/Scheduler.h"

#include "app/services/SleepMonitor.h"
#include "core/foundation/DecimalInteger.h"
#include "core/foundation/Log.h"
#include "core/foundation/SchedulerRestart.h"
#include "core/settings/EnvironmentKey.h"
#include "core/update/UpdatePlanner.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
constexpr std::string_view schedulerKey = "VELMORA_SCHEDULER";
constexpr std::string_view testIntervalKey = "VELMORA_TEST_INTERVAL_SECONDS";
constexpr double longestTolerance = 300;

// `seconds` from now; the far end of the clock when that lies beyond it.
std::chrono::steady_clock::time_point deadlineAfter(double seconds) {
  using namespace std::chrono;
  const auto now = steady_clock::now();
  const duration<double> room = steady_clock::time_point::max() - now;
  // Compared as floating-point seconds before the cast, because casting a value too large for the
  // clock's integer ticks would overflow. The negated test also sends NaN to the far end.
  if (!(seconds < room.count())) return steady_clock::time_point::max();
  return now + duration_cast<steady_clock::duration>(duration<double>(seconds));
}
} // namespace

std::string_view Scheduler::rawValue(Trigger trigger) {
  switch (trigger) {
  case Trigger::start:
    return "start";
  case Trigger::interval:
    return "interval";
  case Trigger::wake:
    return "wake";
  }
  return "start";
}

std::optional<Scheduler::Trigger> Scheduler::triggerFromRawValue(std::string_view text) {
  for (auto trigger : {Trigger::start, Trigger::interval, Trigger::wake})
    if (rawValue(trigger) == text) return trigger;
  return std::nullopt;
}

Scheduler::Configuration Scheduler::Configuration::make(double intervalSeconds, bool runAtStart,
                                                        bool runAfterWake) {
  // Zero, negative values and NaN all fail the comparison and become 1.
  const double interval = intervalSeconds > 1 ? intervalSeconds : 1;
  // 600 s gives a tolerance of 60 s; 3600 s would give 360 s and is capped at 300 s.
  return {interval, std::min(interval / 10, longestTolerance), runAtStart, runAfterWake};
}

Scheduler::Configuration Scheduler::Configuration::from(std::int64_t intervalMinutes,
                                                        const Environment& environment) {
  return make(SchedulerRestart::intervalSeconds(intervalMinutes, testIntervalSeconds(environment)), true,
              true);
}

bool Scheduler::enabledByEnvironment(const Environment& environment) {
  // Only the exact texts "1" and "0" decide here; another value falls through to the test of the
  // home folder.
  if (auto found = environment.find(schedulerKey); found != environment.end()) {
    if (found->second == "1") return true;
    if (found->second == "0") return false;
  }
  if (environment.empty()) return true;
  return !environment.contains(EnvironmentKey::home);
}

std::optional<std::int64_t> Scheduler::testIntervalSeconds(const Environment& environment) {
  auto value = environmentValue(environment, testIntervalKey);
  if (!value) return std::nullopt;
  return parseDecimalInteger(*value);
}

double Scheduler::updateInterval() {
  static const double seconds = std::chrono::duration<double>(UpdatePlanner::tickInterval).count();
  return seconds;
}

Scheduler::Scheduler(std::string identifier, Action action, SleepMonitor* sleepMonitor, QObject* parent,
                     std::chrono::milliseconds timerRun)
    : QObject(parent), identifier_(std::move(identifier)), action_(std::move(action)),
      sleepMonitor_(sleepMonitor), timerRun_(timerRun) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &Scheduler::timerEnded);
}

void Scheduler::start(const Configuration& configuration) {
  // Drops the earlier wake connection first; otherwise a restart would leave two and each wake
  // would fire twice.
  stop();
  configuration_ = configuration;
  ++runs_;
  // A second's precision is within every tolerance of a tenth of an interval
  // from 10 s up; shorter test intervals keep Qt's 5 %.
  timer_.setTimerType(configuration.tolerance >= 1 ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
  armInterval();
  if (configuration.runAfterWake && sleepMonitor_)
    wakeObserver_ = connect(sleepMonitor_, &SleepMonitor::woke, this, [this] { fire(Trigger::wake); });
  Log::app().info("scheduler {} started, interval {} s", pub(identifier_),
                  pub(fmt::format("{:.0f}", std::trunc(configuration.interval))));
  // Fires from the event loop after start() has returned, so the caller never sees the action run
  // inside its own call.
  if (configuration.runAtStart) QTimer::singleShot(0, this, [this] { fire(Trigger::start); });
}

void Scheduler::stop() {
  timer_.stop();
  disconnect(wakeObserver_);
  wakeObserver_ = {};
  if (configuration_) Log::app().info("scheduler {} stopped", pub(identifier_));
  configuration_.reset();
  ++runs_;
}

void Scheduler::armInterval() {
  deadline_ = deadlineAfter(configuration_->interval);
  armTimer();
}

// One timer run toward the deadline: the whole rest, or Qt's longest run.
void Scheduler::armTimer() {
  using namespace std::chrono;
  // Rounded up, so a rest of 0.4 ms becomes a run of 1 ms and not of 0.
  const auto rest = ceil<milliseconds>(deadline_ - steady_clock::now());
  // A deadline already past gives a run of 0. With the default limit, 30 days (2592000000 ms) take
  // a run of 2147483647 ms and then one of 444516353 ms.
  timer_.start(std::clamp(rest, milliseconds(0), timerRun_));
}

// Qt's coarse timers may end a little early; within the tolerance the fire
// is due, beyond it (a chained run) the timer goes on.
void Scheduler::timerEnded() {
  const std::chrono::duration<double> rest = deadline_ - std::chrono::steady_clock::now();
  if (rest.count() > configuration_->tolerance) return armTimer();
  // The action may call start() or stop(), and both change runs_. Arming again after a stop would
  // read an empty configuration_, and after a restart it would move the deadline just set.
  const auto run = runs_;
  fire(Trigger::interval);
  if (run == runs_) armInterval();
}

void Scheduler::fire(Trigger trigger) { action_(trigger); }

} // namespace velmora
