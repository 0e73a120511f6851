#pragma once

#include "core/settings/Environment.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class SleepMonitor;

// A periodic timer that runs one action on the main thread: every interval,
// and optionally once at start and after every wake of the machine.
class Scheduler : public QObject {
  Q_OBJECT

public:
  // Why the action runs.
  enum class Trigger { start, interval, wake };
  static std::string_view rawValue(Trigger trigger);
  static std::optional<Trigger> triggerFromRawValue(std::string_view text);

  struct Configuration {
    // Seconds between interval fires, at least 1.
    double interval = 1;
    // How far an interval fire may move: a tenth of the interval, at most 300 s.
    double tolerance = 0.1;
    bool runAtStart = false;
    bool runAfterWake = false;

    // The one rule every configuration is built by.
    static Configuration make(double intervalSeconds, bool runAtStart, bool runAfterWake);
    // The sync scheduler's: the environment's test interval when it reads as
    // a whole number above 0, else the setting in minutes (at least 1), with
    // both flags on.
    static Configuration from(std::int64_t intervalMinutes, const Environment& environment);

    bool operator==(const Configuration&) const = default;
  };

  // Called on the main thread; the next interval is counted from its return.
  using Action = std::function<void(Trigger)>;

  // VELMORA_SCHEDULER "1" allows, "0" forbids; otherwise a process on a
  // folder of its own (VELMORA_HOME set, even empty) has no sync scheduler.
  static bool enabledByEnvironment(const Environment& environment);
  // VELMORA_TEST_INTERVAL_SECONDS read as a signed whole number; none when
  // absent, empty or not a number. Callers use it only when above 0.
  static std::optional<std::int64_t> testIntervalSeconds(const Environment& environment);
  // The update scheduler's interval in seconds.
  static double updateInterval();

  // Qt's timers count milliseconds in an int; longer intervals chain runs
  // of at most this length.
  static constexpr std::chrono::milliseconds longestTimerRun{INT_MAX};

  // `sleepMonitor` (kept, not owned) reports wakes; null means none are seen.
  Scheduler(std::string identifier, Action action, SleepMonitor* sleepMonitor, QObject* parent = nullptr,
            std::chrono::milliseconds timerRun = longestTimerRun);

  // Starts, or restarts with the new configuration.
  void start(const Configuration& configuration);
  // A stopped scheduler stays stopped and logs nothing.
  void stop();

  const std::string& identifier() const { return identifier_; }
  // Present exactly while the scheduler runs.
  const std::optional<Configuration>& configuration() const { return configuration_; }

private:
  void armInterval();
  void armTimer();
  void timerEnded();
  void fire(Trigger trigger);

  std::string identifier_;
  Action action_;
  SleepMonitor* sleepMonitor_;
  std::chrono::milliseconds timerRun_;
  std::optional<Configuration> configuration_;
  QTimer timer_;
  std::chrono::steady_clock::time_point deadline_;
  QMetaObject::Connection wakeObserver_;
  // Raised by every start and stop, so that an action that restarts or
  // stops the scheduler is not undone by the re-arming after it.
  std::uint64_t runs_ = 0;
};

} // namespace velmora
