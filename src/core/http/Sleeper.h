#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

namespace velmora {

// How the retry loop waits, injected so that tests need not wait at all.
class Sleeper {
public:
  // Waits for the duration; throws CancellationError when `stop` is triggered first.
  using Sleep = std::function<void(std::chrono::nanoseconds duration, std::stop_token stop)>;

  explicit Sleeper(Sleep sleep) : sleep_(std::move(sleep)) {}

  void sleep(std::chrono::nanoseconds duration, std::stop_token stop) const {
    sleep_(duration, std::move(stop));
  }

  // Blocks the calling thread on the clock that keeps counting while the
  // computer sleeps.
  static Sleeper task();
  // Returns at once and never fails.
  static Sleeper none();

private:
  Sleep sleep_;
};

} // namespace velmora
