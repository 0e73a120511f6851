#pragma once

#include <chrono>
#include <functional>

namespace velmora {

// A clock that only moves forward and keeps counting while the computer is
// suspended, injected so that tests control time.
class MonotonicClock {
public:
  using Now = std::function<std::chrono::nanoseconds()>;

  explicit MonotonicClock(Now now) : now_(std::move(now)) {}
  std::chrono::nanoseconds now() const { return now_(); }

  // CLOCK_BOOTTIME.
  static MonotonicClock boot();

private:
  Now now_;
};

} // namespace velmora
