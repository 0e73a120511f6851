/*
 * Runs each step on its own thread and hands the ends back through a queue guarded by the mutex.
 * The map of running steps is left to the calling thread and needs no lock.
 */
#include "core/bucket/StepsInFlight.h"

#include <utility>

namespace velmora {

void StepsInFlight::start(std::size_t index, const std::string& id, std::function<BucketStepOutcome()> step) {
  running_.emplace(index, Running{id, std::jthread([this, index, step = std::move(step)] {
                                    Ended ended{index, std::nullopt, nullptr};
                                    try {
                                      ended.outcome = step();
                                    } catch (...) {
                                      // An exception leaving the thread's function would terminate
                                      // the process, so it travels to the caller as a value.
                                      ended.error = std::current_exception();
                                    }
                                    const std::lock_guard lock(mutex_);
                                    ended_.push_back(std::move(ended));
                                    wake_.notify_one();
                                  })});
}

StepsInFlight::Ended StepsInFlight::next() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [&] { return !ended_.empty(); });
  auto ended = std::move(ended_.front());
  ended_.pop_front();
  lock.unlock();
  // Erasing joins the thread, which has already queued its end; until then the step counts in
  // isFull() and holds().
  running_.erase(ended.index);
  return ended;
}

} // namespace velmora
