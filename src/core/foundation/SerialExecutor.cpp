/*
 * The mutex guards the queue and the stop flag; the thread takes work out under it.
 */
#include "core/foundation/SerialExecutor.h"

namespace velmora {

SerialExecutor::SerialExecutor() : thread_([this] { drain(); }) {}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

void SerialExecutor::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  queued_.notify_one();
}

void SerialExecutor::drain() {
  for (;;) {
    std::unique_lock lock(mutex_);
    queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Empty here means stopping, so whatever was queued has run first.
    if (queue_.empty()) return;
    auto work = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked so that the work itself may post.
    lock.unlock();
    work();
  }
}

} // namespace velmora
