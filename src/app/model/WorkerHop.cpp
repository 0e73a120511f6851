/*
 * Sets up and drains two thread pools; the short lane has a single thread, which keeps its calls
 * in order.
 */
#include "app/model/WorkerHop.h"

namespace velmora {

WorkerHop::WorkerHop(QObject& context, int workers) : context_(context) {
  workers_.setMaxThreadCount(workers);
  shortCalls_.setMaxThreadCount(1);
}

WorkerHop::~WorkerHop() = default;

void WorkerHop::shortCall(std::function<void()> call) { shortCalls_.start(std::move(call)); }

void WorkerHop::waitForDone() {
  workers_.waitForDone();
  shortCalls_.waitForDone();
}

void WorkerHop::occupyWorkers(const std::function<void()>& call) {
  // The empty second function is there because offMain needs something to run in the context
  // afterwards.
  for (int worker = 0; worker < workers_.maxThreadCount(); ++worker) offMain(call, [] {});
}

} // namespace velmora
