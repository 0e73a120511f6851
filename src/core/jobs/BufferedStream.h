#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <utility>

namespace velmora {

// A stream of values with one reader. Publishing never waits: when the
// reader falls behind, only the newest `capacity` values are kept. Values
// published before the reader subscribes wait for it, so it starts from the
// state the publisher announced first. The reader's handler runs on a
// thread of the subscription, one value at a time, in publication order.
template <typename T> class BufferedStream {
  struct Shared {
    explicit Shared(std::size_t capacity) : capacity(capacity) {}
    const std::size_t capacity;
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<T> values;
    bool finished = false;
    bool subscribed = false;
  };

public:
  using Handler = std::function<void(const T&)>;

  // Delivers values until the stream is finished and drained. When the
  // subscription goes, what is buffered by then is still delivered before it
  // ends. Must not be dropped from inside its own handler.
  class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::jthread thread) : thread_(std::move(thread)) {}

  private:
    std::jthread thread_;
  };

  explicit BufferedStream(std::size_t capacity) : shared_(std::make_shared<Shared>(capacity)) {}
  BufferedStream(const BufferedStream&) = delete;
  BufferedStream& operator=(const BufferedStream&) = delete;

  // The feeding end: copies publish into this stream and may outlive it.
  class Feed {
  public:
    // From any thread; never waits. Ignored once the stream is finished.
    void publish(T value) const {
      {
        std::lock_guard lock(shared_->mutex);
        if (shared_->finished) return;
        if (shared_->values.size() == shared_->capacity) shared_->values.pop_front();
        shared_->values.push_back(std::move(value));
      }
      shared_->changed.notify_all();
    }

    // The reader gets what is still buffered, then its subscription ends.
    void finish() const {
      {
        std::lock_guard lock(shared_->mutex);
        shared_->finished = true;
      }
      shared_->changed.notify_all();
    }

  private:
    friend class BufferedStream;
    explicit Feed(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
  };

  // The publisher's side; readers get the stream as const and can only subscribe.
  Feed feed() { return Feed(shared_); }
  void publish(T value) { feed().publish(std::move(value)); }
  void finish() { feed().finish(); }

  // The handler must not throw. A stream has one reader: a second
  // subscription is a programming error.
  Subscription subscribe(Handler handler) const {
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->subscribed) throw std::logic_error("a stream has one reader");
      shared_->subscribed = true;
    }
    return Subscription(std::jthread(deliver, shared_, std::move(handler)));
  }

private:
  static void deliver(std::stop_token stop, std::shared_ptr<Shared> shared, Handler handler) {
    for (;;) {
      std::unique_lock lock(shared->mutex);
      const bool ready =
          shared->changed.wait(lock, stop, [&] { return !shared->values.empty() || shared->finished; });
      if (!ready || shared->values.empty()) return;
      T value = std::move(shared->values.front());
      shared->values.pop_front();
      lock.unlock();
      handler(value);
    }
  }

  std::shared_ptr<Shared> shared_;
};

} // namespace velmora
