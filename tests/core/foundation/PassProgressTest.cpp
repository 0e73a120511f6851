/*
 * Tests the small types through which a long pass reports its progress and learns that it should
 * stop. Phases convert to names and back, progress reports compare by value, and ProgressReporter
 * and StopRequest wrap callables that can be copied into several threads.
 */
#include "core/foundation/PassProgress.h"
#include "core/foundation/JobPhase.h"
#include "core/foundation/ProgressReporter.h"
#include "core/foundation/StopRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velmora {
namespace {

TEST(JobPhaseTest, NamesAreTheRawValues) {
  ASSERT_EQ(allJobPhases.size(), 9u);
  EXPECT_EQ(jobPhaseName(JobPhase::cleaningUp), "cleaningUp");
  EXPECT_EQ(jobPhaseName(JobPhase::importingFromStorage), "importingFromStorage");
  for (auto phase : allJobPhases) EXPECT_EQ(jobPhaseFromName(jobPhaseName(phase)), phase);
  EXPECT_EQ(jobPhaseFromName("pullingFromStorage"), JobPhase::pullingFromStorage);
  // Matching is exact: a different case, an empty name or a trailing space gives no phase.
  for (const char* unknown : {"PullingFromStorage", "", "paused", "importing "})
    EXPECT_EQ(jobPhaseFromName(unknown), std::nullopt) << unknown;
}

TEST(PassProgressTest, EveryFieldCountsForEquality) {
  const PassProgress report{JobPhase::transcribing, "A", 1, 3};
  EXPECT_EQ(report, (PassProgress{JobPhase::transcribing, "A", 1, 3}));
  auto withBytes = report;
  // A byte count of zero out of zero is not the same as having no byte count.
  withBytes.bytes = PassProgress::Bytes{0, 0};
  EXPECT_NE(report, withBytes);
  auto withPart = report;
  withPart.part = PassProgress::Part{1, 2};
  EXPECT_NE(report, withPart);
  auto otherRecording = report;
  otherRecording.recordingID = std::nullopt;
  EXPECT_NE(report, otherRecording);
}

TEST(ProgressReporterTest, NoneAcceptsEveryReportAndStopNeverAsks) {
  const auto reporter = ProgressReporter::none();
  reporter(PassProgress{JobPhase::importing, 0, 0});
  const auto stop = StopRequest::none();
  EXPECT_FALSE(stop.isRequested());
  EXPECT_FALSE(stop.isRequested());
}

// The coordinator's way of using them: its own state under its own lock,
// reached through copies handed to concurrent tasks.
TEST(ProgressReporterTest, CopiesShareOneCallableAcrossThreads) {
  std::atomic<int> reports{0};
  std::atomic<bool> stopping{false};
  // Both callables refer to the atomics above, so those must outlive every copy; joining the
  // threads before the test ends ensures it.
  const ProgressReporter reporter([&](const PassProgress&) { reports.fetch_add(1); });
  const StopRequest stop([&] { return stopping.load(); });

  std::vector<std::thread> tasks;
  for (int task = 0; task < 4; ++task) {
    tasks.emplace_back([reporter, stop] {
      // The flag stays false until the tasks are joined, so none stops early and the total is
      // exactly 4 times 100.
      for (int unit = 0; unit < 100 && !stop.isRequested(); ++unit)
        reporter(PassProgress{JobPhase::pushingToStorage, unit, 100});
    });
  }
  for (auto& task : tasks) task.join();
  EXPECT_EQ(reports.load(), 400);

  // The flag is read at each call, so a change made after construction shows, even through a copy.
  stopping = true;
  const auto copy = stop;
  EXPECT_TRUE(copy.isRequested());
}

} // namespace
} // namespace velmora
