#pragma once

#include "core/jobs/SyncCoordinator.h"

#include "JobsTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

namespace velmora {
namespace test {

// A job that runs until the test releases it or it is cancelled, and keeps
// what it was given.
class GatedJob {
public:
  // Ends in `report` when released; in a cancelled report when cancelled first.
  SyncCoordinator::Body body(JobReport report, bool honoursCancel = true) {
    return [this, report, honoursCancel](const Config& config, const JobDependencies&, JobOrigin,
                                         const JobControl& control, std::stop_token cancelled) {
      std::unique_lock lock(mutex_);
      config_ = config;
      control_ = control;
      started_ = true;
      changed_.notify_all();
      const std::stop_token watched = honoursCancel ? cancelled : std::stop_token();
      changed_.wait(lock, watched, [&] { return released_; });
      if (released_) return report;
      return JobReport::bare(report.kind, report.origin, Outcome::failure, JobProblem::cancelled());
    };
  }
  void waitUntilStarted() {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, test::patience, [&] { return started_; }));
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  Config config() {
    std::lock_guard lock(mutex_);
    return *config_;
  }
  JobControl control() {
    std::lock_guard lock(mutex_);
    return *control_;
  }

private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool started_ = false;
  bool released_ = false;
  std::optional<Config> config_;
  std::optional<JobControl> control_;
};

} // namespace test
} // namespace velmora
