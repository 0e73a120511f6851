#pragma once

#include "core/foundation/ProgressReporter.h"
#include "core/foundation/StopRequest.h"
#include "core/jobs/BufferedStream.h"
#include "core/status/JobKind.h"
#include "core/status/JobProgress.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora {

// One job's progress and stop flag, shared by the coordinator (stop
// requests) and the job's passes (progress, stop checks), which may run on
// different threads. Each change is published under its lock, so the stream
// gets the changes in the order they were made and its last value is the
// job's progress (publishing never waits). Copies share one state.
class JobControl {
public:
  using Updates = BufferedStream<std::optional<JobProgress>>::Feed;

  // Publishes the job's first progress on `out`: its kind, no step, not stopping.
  JobControl(JobKind kind, Updates out);

  JobKind kind() const { return state_->kind; }
  JobProgress progress() const;

  // For the job's passes: each report becomes the job's step and is
  // published with the stop flag as it stands.
  ProgressReporter reporter() const;
  // For the job's passes: whether a stop was asked for.
  StopRequest stop() const;

  // Sets the stop flag and publishes the progress that says so.
  void markStopping() const;

private:
  struct State {
    State(JobKind kind, Updates out) : kind(kind), out(std::move(out)), progress(kind) {}
    const JobKind kind;
    const Updates out;
    mutable std::mutex mutex;
    JobProgress progress;
  };

  std::shared_ptr<State> state_;
};

} // namespace velmora
