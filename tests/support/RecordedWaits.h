/*
 * Hands out a Sleeper that notes each requested duration and returns at once, with a mutex
 * guarding the list it shares with waits().
 */
#pragma once

#include "core/http/Sleeper.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace velmora::test {

// Records the retry loop's waits instead of waiting.
class RecordedWaits {
public:
  // The Sleeper captures `this`, so this object must outlive its use.
  Sleeper sleeper() {
    return Sleeper([this](std::chrono::nanoseconds duration, std::stop_token) {
      std::lock_guard lock(mutex_);
      waits_.push_back(duration);
    });
  }
  std::vector<std::chrono::nanoseconds> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> waits_;
};

} // namespace velmora::test
