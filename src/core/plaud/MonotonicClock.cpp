/*
 * Reads the time since boot as one duration, adding timespec's whole seconds and remaining
 * nanoseconds.
 */
#include "core/plaud/MonotonicClock.h"

#include <time.h>

namespace velmora {

MonotonicClock MonotonicClock::boot() {
  return MonotonicClock([] {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  });
}

} // namespace velmora
