#pragma once

#include "app/model/CoreSession.h"
#include "core/jobs/JobsTestSupport.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stop_token>

namespace velmora::test {

// A job of the test's own in the coordinator's slot: it reports the steps it
// is handed and ends when told to, or also when cancelled.
class SlotJob {
public:
  enum class Ends { whenTold, whenCancelled };

  SlotJob(SyncCoordinator& coordinator, JobKind kind, Ends ends = Ends::whenTold) {
    report_ = std::async(std::launch::async, [this, &coordinator, kind, ends] {
      return JobSlotProbe::perform(coordinator, kind, JobOrigin::user,
                                   [this, kind, ends](const Config&, const JobDependencies&, JobOrigin origin,
                                                      const JobControl& control, std::stop_token stop) {
                                     const std::stop_callback noteCancel(stop, [this] { cancelled = true; });
                                     reporter_.set_value(control.reporter());
                                     std::unique_lock lock(mutex_);
                                     if (ends == Ends::whenCancelled)
                                       told_.wait(lock, stop, [this] { return ended_; });
                                     else
                                       told_.wait(lock, [this] { return ended_; });
                                     return JobReport::bare(kind, origin, Outcome::success, std::nullopt);
                                   });
    });
    reporter = reporter_.get_future().get();
  }
  // The same, once the session shows it running.
  SlotJob(CoreSession& session, JobKind kind, Ends ends = Ends::whenTold)
      : SlotJob(*session.coordinator(), kind, ends) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.running() == kind; }, 10000));
  }
  ~SlotJob() { end(); }
  SlotJob(const SlotJob&) = delete;
  SlotJob& operator=(const SlotJob&) = delete;

  void report(const PassProgress& step) const { reporter(step); }
  // Ends the job, if it has not ended, and waits for its report.
  void end() {
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
    }
    told_.notify_all();
    report_.wait();
  }
  bool running() const { return report_.wait_for(std::chrono::seconds(0)) != std::future_status::ready; }

  ProgressReporter reporter = ProgressReporter::none();
  // The coordinator cancelled the job.
  std::atomic<bool> cancelled = false;

private:
  std::promise<ProgressReporter> reporter_;
  std::mutex mutex_;
  std::condition_variable_any told_;
  bool ended_ = false;
  std::future<JobReport> report_;
};

} // namespace velmora::test
