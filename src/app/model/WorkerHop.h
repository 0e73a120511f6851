#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <type_traits>
#include <utility>

namespace velmora {

// The worker hop: a call that can wait runs on a worker thread, and its
// result hops back to the thread of the context object with a queued call,
// which is dropped when the context goes first. Short calls that hand
// nothing back go on a lane of their own, one at a time in the order asked,
// so that they never wait behind long calls.
class WorkerHop {
public:
  WorkerHop(QObject& context, int workers);
  // Waits for every call.
  ~WorkerHop();

  WorkerHop(const WorkerHop&) = delete;
  WorkerHop& operator=(const WorkerHop&) = delete;

  // Runs `work` on a worker thread and `done` with its result in the context.
  template <typename Work, typename Done> void offMain(Work work, Done done);
  // Runs `call` on the short lane.
  void shortCall(std::function<void()> call);
  // Waits for the calls running on both lanes.
  void waitForDone();
  // Gives every worker a call of its own.
  void occupyWorkers(const std::function<void()>& call);

private:
  QObject& context_;
  QThreadPool workers_;
  QThreadPool shortCalls_;
};

template <typename Work, typename Done> void WorkerHop::offMain(Work work, Done done) {
  // The pools are waited for before the hop goes, so the context outlives
  // the work when it owns the hop.
  workers_.start([context = &context_, work = std::move(work), done = std::move(done)]() mutable {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      work();
      QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
    } else {
      QMetaObject::invokeMethod(
          context, [done = std::move(done), result = work()]() mutable { done(std::move(result)); },
          Qt::QueuedConnection);
    }
  });
}

} // namespace velmora
