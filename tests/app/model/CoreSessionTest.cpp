#include "app/model/CoreSession.h"

#include "ComposedAppFixture.h"

#include <thread>

namespace velmora {
namespace {

using CoreSessionTest = test::ComposedAppTest;
using test::SlotJob;
using namespace std::chrono_literals;

TEST_F(CoreSessionTest, ProgressFollowsTheRunningJob) {
  auto model = startedModel();
  EXPECT_EQ(model.session().iconState(), IconState::idle);
  SlotJob job(*model.session().coordinator(), JobKind::sync);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.session().running() == JobKind::sync; }, 5000));
  EXPECT_EQ(model.session().iconState(), IconState::busy);
  // Started, nothing reported yet.
  ASSERT_TRUE(model.session().passProgress().has_value());
  EXPECT_EQ(*model.session().passProgress(), ProgressText::of(JobProgress(JobKind::sync)));

  const PassProgress step(JobPhase::transcribing, "r1", 0, 2);
  job.report(step);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return model.session().progress() && model.session().progress()->step == step; }, 5000));
  EXPECT_EQ(*model.session().passProgress(), ProgressText::of(*model.session().progress()));
  EXPECT_FALSE(model.session().stopPending());

  ASSERT_TRUE(model.session().coordinator()->requestStop(JobKind::sync));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.session().stopPending(); }, 5000));

  job.end();
  // The end of the job and of its progress arrive apart; the derived values
  // already read as idle once the job has ended.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.session().running(); }, 5000));
  EXPECT_FALSE(model.session().stopPending());
  EXPECT_EQ(model.session().passProgress(), std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.session().progress(); }, 5000));
  EXPECT_EQ(model.session().iconState(), IconState::idle);
}

TEST_F(CoreSessionTest, OnlyPassJobsShowPassProgressAndTheRecorderComesFirst) {
  auto model = startedModel();
  SlotJob job(*model.session().coordinator(), JobKind::login);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.session().running() == JobKind::login; }, 5000));
  EXPECT_EQ(model.session().passProgress(), std::nullopt);
  EXPECT_EQ(model.session().iconState(), IconState::busy);
  recorder->setActive(true);
  EXPECT_EQ(model.session().iconState(), IconState::recording);
}

// The counts beside the pass's progress are those of the archive as the
// pass has made it so far, whichever pane shows.
TEST_F(CoreSessionTest, TheStatusFollowsThePassAfterTheRecordingsItFinished) {
  auto model = startedModel();
  const auto& config = *model.session().config();
  SlotJob job(*model.session().coordinator(), JobKind::sync);
  ASSERT_EQ(model.session().snapshot()->archive.recordings, 0);

  job.report(PassProgress(JobPhase::downloading, "rec1", 0, 3));
  addTranscribed(config, "rec1", "2025-03-01T10:00:00Z");
  addTranscribed(config, "rec2", "2025-03-01T11:00:00Z");
  job.report(PassProgress(JobPhase::downloading, 2, 3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.session().snapshot()->archive.recordings == 2; }, 5000));
  EXPECT_EQ(model.session().snapshot()->archive.transcripts, 2);
  EXPECT_EQ(model.session().running(), JobKind::sync) << "while the pass runs";
}

// The archive's scan is let go once the application left it unused for the
// delay, also when it was asked for after the status armed the wait; the
// next scan is equal, made anew from the scan index.
TEST_F(CoreSessionTest, TheArchiveScanIsLetGoOnceUnusedForTheDelay) {
  adjustDependencies = [](AppComposition::Dependencies& dependencies) {
    dependencies.scanReleaseDelay = 300ms;
  };
  auto model = startedModel();
  const auto& config = *model.session().config();
  addTranscribed(config, "rec1", "2025-03-01T10:00:00Z");
  // Only a settled archive is handed out as the same scan again.
  std::this_thread::sleep_for(ArchiveScanCache::settleTime + 200ms);
  QSignalSpy changed(&model.session(), &CoreSession::snapshotChanged);
  model.session().refresh();
  ASSERT_TRUE(changed.wait(5000));
  auto& scans = model.session().coordinator()->archiveScans();
  const Archive archive(config.paths.archive, "UTC");
  const auto first = scans.scan(archive);
  ASSERT_EQ(first->recordings.size(), 1u);
  EXPECT_EQ(scans.scan(archive), first);
  QTest::qWait(2000);
  const auto next = scans.scan(archive);
  EXPECT_NE(next, first);
  EXPECT_EQ(*next, *first);
}

TEST_F(CoreSessionTest, AnAssignmentSignalsOnlyAChange) {
  auto model = startedModel();
  QSignalSpy changed(&model.session(), &CoreSession::messageChanged);
  model.session().setMessage("Another job is running.");
  model.session().setMessage("Another job is running.");
  EXPECT_EQ(changed.size(), 1);
  model.session().setMessage("Something else.");
  model.session().setMessage(std::nullopt);
  model.session().setMessage(std::nullopt);
  EXPECT_EQ(changed.size(), 3);
  EXPECT_EQ(model.session().message(), std::nullopt);
}

} // namespace
} // namespace velmora
