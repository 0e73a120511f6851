/*
 * Checks how MenuSummary::of reduces a snapshot, warnings and job progress to one state with its
 * texts, and how archiveLine words the counts. The first rule that fits decides: no snapshot, a
 * running job, an import, warnings that need attention, then whether there was a last run. Several
 * cases pass inputs for a later rule as well, to show that the earlier one wins.
 */
#include "core/status/MenuSummary.h"
#include "core/status/Snapshot.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using State = MenuSummary::State;

Snapshot snapshotOf(std::int64_t recordings, std::int64_t waiting,
                    std::optional<double> hours = std::nullopt) {
  Snapshot snapshot;
  snapshot.archive.recordings = recordings;
  snapshot.archive.waiting = waiting;
  // Without hours the balance stays unset, and the archive line then leaves out its last part.
  if (hours) snapshot.balance = BalanceInfo{*hours, Timestamp()};
  return snapshot;
}

// Only needsAttention varies between the cases; the other fields are the same in each warning.
Warning warning(bool needsAttention) {
  return {WarningKind::noAPIKey, "text", WarningAction::addKey, needsAttention};
}

TEST(MenuSummaryTest, StatesInTheOrderOfTheirRules) {
  const auto withRun = [] {
    auto snapshot = snapshotOf(1, 0);
    // An empty LastRunInfo is enough: its presence alone separates "Up to date" from "No sync
    // yet".
    snapshot.lastRun = LastRunInfo{};
    return snapshot;
  }();
  // The first number counts finished items and the text names the one in work, so 0 of 2 reads
  // "Transcribing 1 of 2" and 1 of 3 reads "Importing 2 of 3".
  const JobProgress syncStep(JobKind::sync, PassProgress(JobPhase::transcribing, 0, 2));
  const JobProgress importStep(JobKind::importRecordings, PassProgress(JobPhase::importing, 1, 3));
  const std::string line = "1 recording · 0 waiting";
  struct Case {
    const char* name;
    std::optional<Snapshot> snapshot;
    // Warnings that need no attention are not counted: one in three that does gives "1 thing needs
    // you".
    std::vector<Warning> warnings;
    std::optional<JobKind> running;
    // Used only when its kind is that of the running job. In "progress of an earlier job" a sync
    // step meets a running transcription, so the title comes from the job and no progress text is
    // set; in "import alone" no job runs and the sync step is ignored.
    std::optional<JobProgress> progress;
    std::optional<JobProgress> importing;
    MenuSummary expected;
  };
  const Case cases[] = {
      {"no snapshot",
       std::nullopt,
       {},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {State::reading, "Reading…"}},
      {"no snapshot while a job runs",
       std::nullopt,
       {},
       JobKind::sync,
       syncStep,
       std::nullopt,
       {State::reading, "Reading…"}},
      {"sync without a step",
       withRun,
       {},
       JobKind::sync,
       JobProgress(JobKind::sync),
       std::nullopt,
       {State::busy, "Syncing…", line, ProgressText{"Syncing…"}}},
      {"sync stopping",
       withRun,
       {},
       JobKind::sync,
       JobProgress(JobKind::sync, std::nullopt, true),
       std::nullopt,
       {State::busy, "Syncing…", line, ProgressText{"Syncing…", "Stopping after this recording…"}}},
      {"sync with a step",
       withRun,
       {warning(true)},
       JobKind::sync,
       syncStep,
       importStep,
       {State::busy, "Transcribing 1 of 2", line, ProgressText::of(syncStep)}},
      {"progress of an earlier job",
       withRun,
       {},
       JobKind::transcription,
       syncStep,
       std::nullopt,
       {State::busy, "Transcribing…", line}},
      {"import alone",
       withRun,
       {warning(true)},
       std::nullopt,
       syncStep,
       importStep,
       {State::busy, "Importing 2 of 3", line, ProgressText::of(importStep)}},
      {"one needing attention",
       withRun,
       {warning(false), warning(true), warning(false)},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {State::attention, "1 thing needs you", line}},
      {"two needing attention",
       withRun,
       {warning(true), warning(true)},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {State::attention, "2 things need you", line}},
      {"up to date",
       withRun,
       {warning(false)},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {State::upToDate, "Up to date", line}},
      {"no sync yet",
       snapshotOf(1, 0),
       {warning(false)},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {State::noSync, "No sync yet", line}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MenuSummary::of(c.snapshot, c.warnings, c.running, c.progress, c.importing), c.expected)
        << c.name;
}

// Only a count of exactly 1 takes the singular, so 0 reads "0 recordings", and 1234 is written
// without a thousands separator.
TEST(MenuSummaryTest, TheArchiveLine) {
  EXPECT_EQ(MenuSummary::archiveLine(snapshotOf(1, 0)), "1 recording · 0 waiting");
  EXPECT_EQ(MenuSummary::archiveLine(snapshotOf(0, 1)), "0 recordings · 1 waiting");
  EXPECT_EQ(MenuSummary::archiveLine(snapshotOf(1234, 12, 3)),
            "1234 recordings · 12 waiting · about 3.0 hours left");
  // A known balance is shown even when it rounds to nothing: 0.04 becomes "0.0" with one decimal,
  // and the part is not dropped as it is for an unknown balance.
  EXPECT_EQ(MenuSummary::archiveLine(snapshotOf(2, 0, 0.04)),
            "2 recordings · 0 waiting · about 0.0 hours left");
}

} // namespace
} // namespace velmora
