/*
 * Provides a sleep that a stop token can cut short.
 */
#include "app/capture/StoppableSleep.h"

#include <condition_variable>
#include <mutex>

namespace velmora {

bool sleepUntil(const std::stop_token& stop, std::chrono::steady_clock::time_point until) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // Nothing notifies this condition; the constant false leaves only the deadline or a stop request
  // to end the wait, despite spurious wake-ups.
  woken.wait_until(lock, stop, until, [] { return false; });
  return !stop.stop_requested();
}

} // namespace velmora
