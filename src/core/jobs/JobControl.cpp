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
  return ProgressReporter([state = state_](const PassProgress& step) {
    std::optional<JobProgress> copy;
    {
      std::lock_guard lock(state->mutex);
      state->progress.step = step;
      copy = state->progress;
    }
    state->out.publish(std::move(copy));
  });
}

StopRequest JobControl::stop() const {
  return StopRequest([state = state_] {
    std::lock_guard lock(state->mutex);
    return state->progress.stopping;
  });
}

void JobControl::markStopping() const {
  std::optional<JobProgress> copy;
  {
    std::lock_guard lock(state_->mutex);
    state_->progress.stopping = true;
    copy = state_->progress;
  }
  state_->out.publish(std::move(copy));
}

} // namespace velmora
