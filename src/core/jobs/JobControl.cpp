/*
 * Keeps a job's progress behind one mutex and publishes the whole of it on each change, so a new
 * step carries the stop flag along and a stop carries the last step.
 */
#include "core/jobs/JobControl.h"

namespace velmora {

JobControl::JobControl(JobKind kind, Updates out) : state_(std::make_shared<State>(kind, std::move(out))) {
  state_->out.publish(progress());
}

JobProgress JobControl::progress() const {
  std::lock_guard lock(state_->mutex);
  return state_->progress;
}

ProgressReporter JobControl::reporter() const {
  // Captures the shared state rather than this, so the reporter keeps working after the JobControl
  // it came from is gone.
  return ProgressReporter([state = state_](const PassProgress& step) {
    std::lock_guard lock(state->mutex);
    state->progress.step = step;
    state->out.publish(state->progress);
  });
}

StopRequest JobControl::stop() const {
  return StopRequest([state = state_] {
    std::lock_guard lock(state->mutex);
    return state->progress.stopping;
  });
}

void JobControl::markStopping() const {
  std::lock_guard lock(state_->mutex);
  state_->progress.stopping = true;
  state_->out.publish(state_->progress);
}

} // namespace velmora
