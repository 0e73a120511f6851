#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace velmora {

// Runs operations one at a time, in the order they were handed in, on a
// thread of its own: the owner's state is touched only there, so it needs
// no lock of its own. A caller blocks only for its own operation, never for
// the work that operation starts elsewhere.
class SerialExecutor {
public:
  SerialExecutor();
  // Runs what is still queued, then ends the thread.
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  // Runs `operation` on the executor and hands back its result or rethrows
  // its exception. Called from the executor itself, it runs at once.
  template <typename Operation> std::invoke_result_t<Operation> run(Operation&& operation) {
    if (std::this_thread::get_id() == thread_.get_id()) return operation();
    std::packaged_task<std::invoke_result_t<Operation>()> task(std::forward<Operation>(operation));
    auto result = task.get_future();
    post([&task] { task(); });
    return result.get();
  }

  // Hands `work`, which must not throw, to the executor and returns at once.
  void post(std::function<void()> work);

private:
  void drain();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

} // namespace velmora
