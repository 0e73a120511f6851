#include "core/http/Sleeper.h"

#include "core/foundation/CancellationError.h"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace velmora {

namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds bootClockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Condition-variable waits measure CLOCK_MONOTONIC, which stands still while
// the computer is suspended; waiting in slices of at most a second against
// CLOCK_BOOTTIME ends the wait soon after resuming once the time is up.
void sleepOnBootClock(std::chrono::nanoseconds duration, std::stop_token stop) {
  const auto deadline = bootClockNow() + duration;
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  for (;;) {
    if (stop.stop_requested()) throw CancellationError();
    const auto remaining = deadline - bootClockNow();
    if (remaining <= 0ns) return;
    wake.wait_for(lock, stop, std::min<std::chrono::nanoseconds>(remaining, 1s), [] { return false; });
  }
}

} // namespace

Sleeper Sleeper::task() { return Sleeper(sleepOnBootClock); }

Sleeper Sleeper::none() {
  return Sleeper([](std::chrono::nanoseconds, std::stop_token) {});
}

} // namespace velmora
