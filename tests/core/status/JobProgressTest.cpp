/*
 * Checks what a JobProgress tells about the current step, how two successive progress values
 * reveal that a recording is finished, and which fields take part in equality.
 */
#include "core/status/JobProgress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora {
namespace {

// Passing nullopt gives a step that has a phase but names no recording, which is a different case
// from having no step at all.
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

// The rule behind the table: the earlier recording is returned when there was one and the current
// progress does not name the same one. Going from A to B gives A, and so does going from A to no
// progress; with nothing named before, the answer is nullopt whatever comes now.
TEST(JobProgressTest, FinishedRecordingIsTheOneNoLongerNamed) {
  const std::optional<JobProgress> absent;
  const std::optional<JobProgress> noStep = JobProgress{JobKind::sync};
  const std::optional<JobProgress> noRecording = progressNaming(std::nullopt);
  const std::optional<JobProgress> namingA = progressNaming("A");
  const std::optional<JobProgress> namingB = progressNaming("B");

  struct Case {
    const char* name;
    // References to the optionals declared above, which must stay alive as long as the table does.
    const std::optional<JobProgress>& previous;
    const std::optional<JobProgress>& current;
    std::optional<std::string> expected;
  };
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
  // Each variant starts as a copy and differs in a single field, so an inequality can only come
  // from that field.
  auto stopping = progress;
  stopping.stopping = true;
  EXPECT_NE(progress, stopping);
  auto otherKind = progress;
  otherKind.kind = JobKind::fullCheck;
  EXPECT_NE(progress, otherKind);
  EXPECT_NE(progress, progressNaming("B"));
}

} // namespace
} // namespace velmora
