#include "core/jobs/SyncCoordinator.h"

#include "JobSlotSupport.h"
#include "JobsTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <stdexcept>

namespace velmora {

namespace {

using test::GatedJob;
using test::LogCapture;
using test::StreamRecorder;
using test::TempDir;
using Kinds = std::vector<std::optional<JobKind>>;
using Progresses = std::vector<std::optional<JobProgress>>;

SyncCoordinator::Body unreachableBody() {
  return
      [](const Config&, const JobDependencies&, JobOrigin, const JobControl&, std::stop_token) -> JobReport {
        ADD_FAILURE() << "the body ran";
        throw std::logic_error("unreachable");
      };
}

JobReport success(JobKind kind, JobOrigin origin = JobOrigin::user) {
  return JobReport::bare(kind, origin, Outcome::success, std::nullopt);
}

class JobSlotTest : public testing::Test {
protected:
  std::future<JobReport> start(JobKind kind, SyncCoordinator::Body body, std::stop_token stop = {}) {
    return std::async(std::launch::async, [this, kind, body = std::move(body), stop] {
      return JobSlotProbe::perform(coordinator, kind, JobOrigin::user, body, stop);
    });
  }
  JobReport perform(JobKind kind, SyncCoordinator::Body body, JobOrigin origin = JobOrigin::user) {
    return JobSlotProbe::perform(coordinator, kind, origin, std::move(body));
  }

  TempDir dir;
  LogCapture log;
  SyncCoordinator coordinator{test::jobConfig(dir), test::jobDependencies()};
  StreamRecorder<std::optional<JobKind>> kinds{coordinator.runningJobs()};
  StreamRecorder<std::optional<JobProgress>> progress{coordinator.progressUpdates()};
};

TEST_F(JobSlotTest, AJobPublishesItsKindAndProgressAndEndsInItsReport) {
  auto report = success(JobKind::sync, JobOrigin::background);
  report.notifications.push_back(NotificationKind::sessionExpired());
  EXPECT_EQ(perform(
                JobKind::sync, [&](auto&&...) { return report; }, JobOrigin::background),
            report);

  EXPECT_EQ(coordinator.running(), std::nullopt);
  EXPECT_EQ(kinds.drain(), (Kinds{std::nullopt, JobKind::sync, std::nullopt}));
  EXPECT_EQ(progress.drain(), (Progresses{std::nullopt, JobProgress(JobKind::sync), std::nullopt}));
  EXPECT_TRUE(log.has("job started: sync (background)"));
  EXPECT_TRUE(log.has("job finished: JobReport(sync, background, exit 0, problem: none, 1 notifications)"));
  EXPECT_TRUE(std::filesystem::exists(coordinator.config().paths.syncLock()));
}

TEST_F(JobSlotTest, ASecondJobIsRefusedAsBusyAndPublishesNothing) {
  GatedJob gate;
  auto first = start(JobKind::transcription, gate.body(success(JobKind::transcription)));
  gate.waitUntilStarted();

  const auto refused = perform(JobKind::sync, unreachableBody(), JobOrigin::background);
  EXPECT_EQ(refused, JobReport::bare(JobKind::sync, JobOrigin::background, Outcome::locked,
                                     JobProblem::busy(JobKind::transcription)));
  EXPECT_FALSE(refused.started());
  EXPECT_EQ(coordinator.running(), JobKind::transcription);
  EXPECT_TRUE(log.has("sync (background) not started: transcription is running"));

  gate.release();
  EXPECT_EQ(first.get(), success(JobKind::transcription));
  EXPECT_EQ(kinds.drain(), (Kinds{std::nullopt, JobKind::transcription, std::nullopt}));
  EXPECT_EQ(progress.drain(), (Progresses{std::nullopt, JobProgress(JobKind::transcription), std::nullopt}));
}

TEST_F(JobSlotTest, AJobWhileAnotherProcessHoldsTheLockIsRefusedAsLocked) {
  test::LockHolderProcess holder(coordinator.config().paths.syncLock());
  ASSERT_TRUE(holder.holds());

  const auto report = perform(JobKind::sync, unreachableBody());
  EXPECT_EQ(report, JobReport::bare(JobKind::sync, JobOrigin::user, Outcome::locked, JobProblem::locked()));
  EXPECT_FALSE(report.started());
  EXPECT_EQ(kinds.drain(), (Kinds{std::nullopt, JobKind::sync, std::nullopt}));
  EXPECT_EQ(progress.drain(), (Progresses{std::nullopt, JobProgress(JobKind::sync), std::nullopt}));
  EXPECT_TRUE(log.has("sync not started: sync.lock is held"));
  EXPECT_TRUE(log.starting("job started").empty());
  EXPECT_TRUE(log.has("job finished: JobReport(sync, user, exit 5, problem: Another sync is already running, "
                      "0 notifications)"));
}

TEST_F(JobSlotTest, ALockThatCannotBeTakenFailsTheJob) {
  auto config = coordinator.config();
  test::writeFile(dir / "plain", "");
  config.paths.appSupport = dir / "plain/support";
  coordinator.update(config);

  EXPECT_EQ(perform(JobKind::logout, unreachableBody()),
            JobReport::bare(JobKind::logout, JobOrigin::user, Outcome::failure, JobProblem::failed()));
  const auto lines = log.starting("cannot take the lock: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, LogLevel::error);
}

TEST_F(JobSlotTest, QuittingRefusesEveryLaterJobWithoutPublishing) {
  coordinator.beginQuitting();
  const auto report = perform(JobKind::login, unreachableBody());
  EXPECT_EQ(report,
            JobReport::bare(JobKind::login, JobOrigin::user, Outcome::failure, JobProblem::cancelled()));
  EXPECT_TRUE(report.started());
  EXPECT_TRUE(log.has("login (user) not started: quitting"));
  EXPECT_EQ(kinds.drain(), (Kinds{std::nullopt}));
  EXPECT_EQ(progress.drain(), (Progresses{std::nullopt}));
}

TEST_F(JobSlotTest, QuittingCancelsTheRunningJobAndWaitsForIt) {
  GatedJob gate;
  auto running = start(JobKind::sync, gate.body(success(JobKind::sync)));
  gate.waitUntilStarted();

  coordinator.beginQuitting();
  EXPECT_TRUE(coordinator.cancelAndWait(test::patience));
  EXPECT_EQ(running.get().problem, JobProblem::cancelled());
  EXPECT_EQ(perform(JobKind::sync, unreachableBody()).problem, JobProblem::cancelled());
  EXPECT_TRUE(log.has("cancelling the running job"));
}

TEST_F(JobSlotTest, WaitingForTheEndIsBounded) {
  EXPECT_TRUE(coordinator.cancelAndWait(std::chrono::seconds(0))) << "no job: at once";

  GatedJob gate;
  auto stubborn = start(JobKind::transcription, gate.body(success(JobKind::transcription), false));
  gate.waitUntilStarted();
  EXPECT_FALSE(coordinator.cancelAndWait(std::chrono::milliseconds(50)));
  gate.release();
  EXPECT_EQ(stubborn.get(), success(JobKind::transcription));
  EXPECT_TRUE(log.starting("cancelling").empty()) << "cancelAndWait cancels without a line";
}

TEST_F(JobSlotTest, StopRequestsReachOnlyARunningStoppableJobOfThatKind) {
  EXPECT_FALSE(coordinator.requestStop(JobKind::sync)) << "no job runs";

  GatedJob login;
  auto loginJob = start(JobKind::login, login.body(success(JobKind::login)));
  login.waitUntilStarted();
  EXPECT_FALSE(coordinator.requestStop(JobKind::login)) << "a login takes no stop";
  login.release();
  loginJob.get();

  GatedJob check;
  auto checkJob = start(JobKind::fullCheck, check.body(success(JobKind::fullCheck)));
  check.waitUntilStarted();
  EXPECT_FALSE(coordinator.requestStop(JobKind::sync)) << "another kind runs";
  EXPECT_FALSE(check.control().stop().isRequested());
  EXPECT_TRUE(coordinator.requestStop(JobKind::fullCheck));
  EXPECT_TRUE(check.control().stop().isRequested());
  check.control().reporter()(PassProgress(JobPhase::downloading, 1, 3));
  check.release();
  checkJob.get();

  const auto seen = progress.drain();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[seen.size() - 3], JobProgress(JobKind::fullCheck, std::nullopt, true));
  EXPECT_EQ(seen[seen.size() - 2],
            JobProgress(JobKind::fullCheck, PassProgress(JobPhase::downloading, 1, 3), true));
  EXPECT_TRUE(log.has("stop requested for fullCheck"));
}

TEST_F(JobSlotTest, CancelReachesOnlyTheRunningJob) {
  coordinator.cancel();
  EXPECT_TRUE(log.lines().empty()) << "no job: nothing logged";

  GatedJob gate;
  auto running = start(JobKind::sync, gate.body(success(JobKind::sync)));
  gate.waitUntilStarted();
  coordinator.cancel(JobKind::fullCheck);
  EXPECT_EQ(coordinator.running(), JobKind::sync);
  coordinator.cancel(JobKind::sync);
  EXPECT_EQ(running.get(),
            JobReport::bare(JobKind::sync, JobOrigin::user, Outcome::failure, JobProblem::cancelled()));
  EXPECT_EQ(coordinator.running(), std::nullopt);
}

TEST_F(JobSlotTest, ACallerThatGivesUpCancelsTheJob) {
  GatedJob gate;
  std::stop_source caller;
  auto running = start(JobKind::sync, gate.body(success(JobKind::sync)), caller.get_token());
  gate.waitUntilStarted();
  caller.request_stop();
  EXPECT_EQ(running.get().problem, JobProblem::cancelled());
}

TEST_F(JobSlotTest, ABodyThatThrowsStillEndsInAReport) {
  const auto report =
      perform(JobKind::logout, [](auto&&...) -> JobReport { throw std::runtime_error("boom"); });
  EXPECT_EQ(report,
            JobReport::bare(JobKind::logout, JobOrigin::user, Outcome::failure, JobProblem::failed()));
  EXPECT_EQ(coordinator.running(), std::nullopt);
  EXPECT_EQ(perform(JobKind::logout, [](auto&&...) { return success(JobKind::logout); }),
            success(JobKind::logout))
      << "the slot and the lock were freed";
}

TEST_F(JobSlotTest, TheReportsFactsReachTheCoordinator) {
  const auto withFacts = [](std::map<ModelProvider, bool> servers, std::optional<bool> loads,
                            std::optional<std::map<std::string, std::string>> names) {
    auto report = success(JobKind::sync);
    report.modelServers = std::move(servers);
    report.speechModelLoads = loads;
    report.speakerNames = std::move(names);
    return [report](auto&&...) { return report; };
  };
  const auto speakerNames = [&] { return coordinator.config().settings.transcription.speakerNames; };
  const std::map<std::string, std::string> names{{"spk-1", "Ann"}};

  perform(JobKind::sync, withFacts({{ModelProvider::local, false}}, false, names));
  EXPECT_EQ(coordinator.modelServersNotRunning(), std::set<ModelProvider>{ModelProvider::local});
  EXPECT_TRUE(coordinator.speechModelLoadFailed());
  EXPECT_EQ(speakerNames(), names);

  perform(JobKind::sync, withFacts({}, std::nullopt, std::nullopt));
  EXPECT_EQ(coordinator.modelServersNotRunning(), std::set<ModelProvider>{ModelProvider::local});
  EXPECT_TRUE(coordinator.speechModelLoadFailed());
  EXPECT_EQ(speakerNames(), names);

  perform(JobKind::sync,
          withFacts({{ModelProvider::local, true}}, true, std::map<std::string, std::string>{}));
  EXPECT_TRUE(coordinator.modelServersNotRunning().empty());
  EXPECT_FALSE(coordinator.speechModelLoadFailed());
  EXPECT_TRUE(speakerNames().empty());
}

TEST_F(JobSlotTest, ARunningJobKeepsItsConfigurationWhenItIsReplaced) {
  auto changed = coordinator.config();
  changed.settings.requestDelayMs = 777;

  GatedJob gate;
  auto running = start(JobKind::sync, gate.body(success(JobKind::sync)));
  gate.waitUntilStarted();
  coordinator.update(changed);
  EXPECT_EQ(gate.config().settings.requestDelayMs, 0);
  gate.release();
  running.get();

  GatedJob next;
  auto nextJob = start(JobKind::sync, next.body(success(JobKind::sync)));
  next.waitUntilStarted();
  EXPECT_EQ(next.config().settings.requestDelayMs, 777);
  next.release();
  nextJob.get();
}

} // namespace
} // namespace velmora
