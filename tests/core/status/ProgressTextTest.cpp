/*
 * Checks the wording that turns a job's progress into a line of text, a second line of detail and
 * a fraction. Most cases go through one table, where a job kind and a pass with its counts, parts
 * and bytes are given to ProgressText::of. The second test checks the verbs and job names that
 * stand alone.
 */
#include "core/status/ProgressText.h"
#include "core/status/MenuSummary.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Part = PassProgress::Part;
using Bytes = PassProgress::Bytes;

// The first line counts the recording under way, one more than those done but capped at the total:
// 2 of 10 done reads "3 of 10", and a stale 7 of 5 reads "5 of 5". A request to stop replaces the
// detail.
TEST(ProgressTextTest, TextsOfAJobsProgress) {
  struct Case {
    const char* name;
    JobProgress progress;
    // A case that leaves out the detail or the fraction expects that field's default.
    ProgressText expected;
  };
  // Parts move the fraction, as in (1 + 1/3) / 4, while bytes change only the text. Each byte
  // count picks its own decimal unit, so 999'999'999 reads 1000.0 MB beside 1.5 GB, and -5 is
  // raised to zero. A total of 0 or -1 drops counts and fraction. Without a recording id the part
  // is ignored, so the last case stays at 0.25 rather than 0.375.
  const Case cases[] = {
      {"no step yet", JobProgress(JobKind::sync), {"Syncing…"}},
      {"no step, stopping",
       JobProgress(JobKind::sync, std::nullopt, true),
       {"Syncing…", "Stopping after this recording…"}},
      {"storage pull",
       JobProgress(JobKind::sync, PassProgress(JobPhase::pullingFromStorage, 2, 10)),
       {"Downloading from storage 3 of 10", "Syncing · 2 of 10 done", 0.2}},
      {"transcription with parts",
       JobProgress(JobKind::transcription, PassProgress(JobPhase::transcribing, "rec", 1, 4, Part{1, 3})),
       {"Transcribing 2 of 4 (part 2 of 3)", "Transcribing · 1 of 4 done", (1 + 1.0 / 3) / 4}},
      {"all done",
       JobProgress(JobKind::sync, PassProgress(JobPhase::cleaningUp, 5, 5)),
       {"Cleaning up 5 of 5", "Syncing · 5 of 5 done", 1.0}},
      {"stale count",
       JobProgress(JobKind::sync, PassProgress(JobPhase::summarising, 7, 5)),
       {"Summarising 5 of 5", "Syncing · 5 of 5 done", 1.0}},
      {"nothing counted",
       JobProgress(JobKind::sync, PassProgress(JobPhase::pushingToStorage, 0, 0)),
       {"Uploading to storage", "Syncing"}},
      {"nothing counted, stopping",
       JobProgress(JobKind::fullCheck, PassProgress(JobPhase::downloading, 3, -1), true),
       {"Checking", "Stopping after this recording…"}},
      {"a single part counts only in the fraction",
       JobProgress(JobKind::retranscribe, PassProgress(JobPhase::transcribing, "rec", 0, 2, Part{1, 1})),
       {"Transcribing 1 of 2", "Transcribing again · 0 of 2 done", 0.5}},
      {"bytes in megabytes",
       JobProgress(JobKind::sync,
                   PassProgress(JobPhase::downloading, "rec", 0, 3, std::nullopt, Bytes{0, 12'300'000})),
       {"Downloading 1 of 3 (0.0 MB of 12.3 MB)", "Syncing · 0 of 3 done", 0.0}},
      {"bytes in gigabytes with parts",
       JobProgress(JobKind::sync, PassProgress(JobPhase::pushingToStorage, "rec", 1, 2, Part{0, 2},
                                               Bytes{999'999'999, 1'500'000'000})),
       {"Uploading to storage 2 of 2 (part 1 of 2) (1000.0 MB of 1.5 GB)", "Syncing · 1 of 2 done", 0.5}},
      {"bytes beyond the total and below zero",
       JobProgress(JobKind::importRecordings,
                   PassProgress(JobPhase::importing, "rec", 0, 1, std::nullopt, Bytes{-5, 2'000'000})),
       {"Importing 1 of 1 (0.0 MB of 2.0 MB)", "Importing audio · 0 of 1 done", 0.0}},
      {"no recording: no part nor bytes",
       JobProgress(JobKind::sync,
                   PassProgress(JobPhase::importingFromStorage, std::nullopt, 1, 4, Part{1, 2}, Bytes{1, 2})),
       {"Importing from storage 2 of 4", "Syncing · 1 of 4 done", 0.25}},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressText::of(c.progress), c.expected) << c.name;
}

TEST(ProgressTextTest, VerbsAndActiveTexts) {
  // The verb depends on the job as well as the phase.
  EXPECT_EQ(ProgressText::verb(JobPhase::downloading, JobKind::fullCheck), "Checking");
  EXPECT_EQ(ProgressText::verb(JobPhase::downloading, JobKind::sync), "Downloading");
  EXPECT_EQ(ProgressText::active(JobPhase::transcribing, JobKind::sync), "Transcribing…");
  EXPECT_EQ(ProgressText::active(JobPhase::pushingToStorage, JobKind::sync), "Uploading to storage…");
  // The ending is the single character "…", not three dots.
  for (const auto kind : allJobKinds)
    EXPECT_TRUE(MenuSummary::name(kind).ends_with("…")) << jobKindName(kind);
  EXPECT_EQ(MenuSummary::name(JobKind::removeStorageKey), "Removing the storage key…");
  EXPECT_EQ(MenuSummary::name(JobKind::login), "Waiting for approval…");
}

} // namespace
} // namespace velmora
