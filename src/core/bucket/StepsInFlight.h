#pragma once

#include "core/bucket/BucketStepOutcome.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velmora {

// The steps of a storage phase under way, each on a thread of its own, at
// most one per recording and at most `limit` at once. It knows no kind of
// action: the caller tells it what runs and for which recording. Their ends
// come back one at a time to the caller's thread, which alone touches what
// the phase keeps.
class StepsInFlight {
public:
  struct Ended {
    std::size_t index;
    std::optional<BucketStepOutcome> outcome;
    std::exception_ptr error;
  };

  explicit StepsInFlight(std::size_t limit) : limit_(limit) {}

  bool isEmpty() const { return running_.empty(); }
  bool isFull() const { return running_.size() >= limit_; }
  bool holds(const std::string& id) const {
    return std::ranges::any_of(running_, [&](const auto& entry) { return entry.second.id == id; });
  }

  void start(std::size_t index, const std::string& id, std::function<BucketStepOutcome()> step);
  // Waits for the next step to end; there must be one under way.
  Ended next();

private:
  struct Running {
    std::string id;
    std::jthread thread;
  };

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Ended> ended_;
  // Last, so that its threads are joined before what they use goes.
  std::map<std::size_t, Running> running_;
};

} // namespace velmora
