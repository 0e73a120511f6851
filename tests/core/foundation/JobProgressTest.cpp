/*
 * Checks the progress values a job publishes and the two callables its tasks use to report and to
 * learn of a stop. A JobProgress holds a job kind, a stopping flag and an optional step; its phase
 * and recording are read from that step and are empty without one. Comparing one progress with the
 * next tells which recording has just been finished. The last tests use ProgressReporter and
 * StopRequest in their do-nothing form, then as copies in several threads.
 */
#include "core/foundation/JobProgress.h"
#include "core/foundation/JobPhase.h"
#include "core/foundation/PassProgress.h"
#include "core/foundation/ProgressReporter.h"
#include "core/foundation/StopRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velmora {
namespace {

TEST(JobPhaseTest, NamesAreTheRawValues) {
  // The loop below covers just what the array lists, so a phase added to or dropped from it has to
  // fail here.
  ASSERT_EQ(allJobPhases.size(), 9u);
  EXPECT_EQ(jobPhaseName(JobPhase::cleaningUp), "cleaningUp");
  EXPECT_EQ(jobPhaseName(JobPhase::importingFromStorage), "importingFromStorage");
  for (auto phase : allJobPhases) EXPECT_EQ(jobPhaseFromName(jobPhaseName(phase)), phase);
  EXPECT_EQ(jobPhaseFromName("pullingFromStorage"), JobPhase::pullingFromStorage);
  // Names match exactly: a capital letter, an empty name, an unlisted word and a trailing space
  // each give nullopt instead of the nearest phase.
  for (const char* unknown : {"PullingFromStorage", "", "paused", "importing "})
    EXPECT_EQ(jobPhaseFromName(unknown), std::nullopt) << unknown;
}

TEST(PassProgressTest, EveryFieldCountsForEquality) {
  const PassProgress report{JobPhase::transcribing, "A", 1, 3};
  EXPECT_EQ(report, (PassProgress{JobPhase::transcribing, "A", 1, 3}));
  auto withBytes = report;
  // Byte counts of zero are still a value, so they must differ from having no byte counts.
  withBytes.bytes = PassProgress::Bytes{0, 0};
  EXPECT_NE(report, withBytes);
  auto withPart = report;
  withPart.part = PassProgress::Part{1, 2};
  EXPECT_NE(report, withPart);
  auto otherRecording = report;
  otherRecording.recordingID = std::nullopt;
  EXPECT_NE(report, otherRecording);
}

// Results differ from one another just in the recording; nullopt gives a step that has a phase but
// names no recording.
JobProgress progressNaming(std::optional<std::string> recording) {
  return JobProgress{JobKind::sync, PassProgress{JobPhase::downloading, std::move(recording), 0, 2}};
}

TEST(JobProgressTest, WithoutAStepThereIsNoPhaseOrRecording) {
  const JobProgress idle{JobKind::transcription};
  EXPECT_EQ(idle.step, std::nullopt);
  EXPECT_FALSE(idle.stopping);
  EXPECT_EQ(idle.phase(), std::nullopt);
  EXPECT_EQ(idle.recordingID(), std::nullopt);

  const auto working = progressNaming("A");
  EXPECT_EQ(working.phase(), JobPhase::downloading);
  EXPECT_EQ(working.recordingID(), "A");
  EXPECT_EQ(progressNaming(std::nullopt).recordingID(), std::nullopt);
}

TEST(JobProgressTest, FinishedRecordingIsTheOneNoLongerNamed) {
  const std::optional<JobProgress> absent;
  const std::optional<JobProgress> noStep = JobProgress{JobKind::sync};
  const std::optional<JobProgress> noRecording = progressNaming(std::nullopt);
  const std::optional<JobProgress> namingA = progressNaming("A");
  const std::optional<JobProgress> namingB = progressNaming("B");

  struct Case {
    const char* name;
    const std::optional<JobProgress>& previous;
    const std::optional<JobProgress>& current;
    std::optional<std::string> expected;
  };
  // A recording counts as finished once the next progress stops naming it: A then B gives A, and
  // so does A then no progress. With no recording named before, the result is nullopt, so the
  // first recording to appear finishes nothing.
  const Case cases[] = {
      {"same recording", namingA, namingA, std::nullopt},
      {"another recording", namingA, namingB, "A"},
      {"a step without a recording", namingA, noRecording, "A"},
      {"no step", namingA, noStep, "A"},
      {"progress gone", namingA, absent, "A"},
      {"nothing before", absent, namingB, std::nullopt},
      {"no step before", noStep, namingB, std::nullopt},
      {"no recording before", noRecording, namingB, std::nullopt},
      {"no recording before, none now", noRecording, absent, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JobProgress::finishedRecording(c.previous, c.current), c.expected) << c.name;
}

TEST(JobProgressTest, EqualityComparesKindStepAndStopping) {
  auto progress = progressNaming("A");
  EXPECT_EQ(progress, progressNaming("A"));
  auto stopping = progress;
  stopping.stopping = true;
  EXPECT_NE(progress, stopping);
  auto otherKind = progress;
  otherKind.kind = JobKind::fullCheck;
  EXPECT_NE(progress, otherKind);
  EXPECT_NE(progress, progressNaming("B"));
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
  // Both callables capture these by reference and run on four threads at once, hence the atomics;
  // the joins below end the threads before the atomics go out of scope.
  std::atomic<int> reports{0};
  std::atomic<bool> stopping{false};
  const ProgressReporter reporter([&](const PassProgress&) { reports.fetch_add(1); });
  const StopRequest stop([&] { return stopping.load(); });

  std::vector<std::thread> tasks;
  for (int task = 0; task < 4; ++task) {
    // Captured by value, so each thread calls through its own copies; 4 tasks of 100 units must
    // still add up to 400 in the one counter.
    tasks.emplace_back([reporter, stop] {
      for (int unit = 0; unit < 100 && !stop.isRequested(); ++unit)
        reporter(PassProgress{JobPhase::pushingToStorage, unit, 100});
    });
  }
  for (auto& task : tasks) task.join();
  EXPECT_EQ(reports.load(), 400);

  // The flag is read anew at each question, so a copy made from a request that already existed
  // sees the change.
  stopping = true;
  const auto copy = stop;
  EXPECT_TRUE(copy.isRequested());
}

} // namespace
} // namespace velmora
