/*
 * Checks how the result of a storage phase is turned into ID lists, sentences and counters,
 * without a storage or an archive. The tests fill the fields of BucketPassReport by hand and
 * compare its derived texts letter by letter, so a change of wording or order in them has to be
 * made here too. BucketPhaseSummary is then built from an optional pull and an optional push
 * report, in that order, and its counts, failures and joined sentence are compared.
 */
#include "core/bucket/BucketPassReport.h"
#include "core/bucket/BucketPhaseSummary.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

BucketPassReport pullWith(std::vector<RunFailure> failures, std::vector<RunFailure> unsafe = {}) {
  BucketPassReport report(BucketPhase::pull);
  report.failures = std::move(failures);
  report.unsafe = std::move(unsafe);
  return report;
}

TEST(BucketPassReportTest, FailedAndUncopiedIDsKeepEachIDOnceInItsFirstPlace) {
  // The repeated "a" adds nothing to the failed IDs, and the unsafe entries follow the failures:
  // "c" is appended, while the "a" among them already has its place, which gives a, b, c.
  const auto report = pullWith({{"a", "x"}, {"b", "y"}, {"a", "z"}}, {{"c", "u"}, {"a", "u"}});
  EXPECT_EQ(report.failedIDs(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(report.uncopiedIDs(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(BucketPassReportTest, IncompleteSentencesAndSummaryLines) {
  struct Case {
    std::string name;
    BucketPassReport report;
    // Empty where the report has no sentence for the user, though its summary line may still name
    // a problem.
    std::optional<std::string> incomplete;
    std::string line;
  };
  auto skippedForKey = BucketPassReport(BucketPhase::pull);
  skippedForKey.problem = BucketCheck::keyRejected();
  skippedForKey.skipped = true;
  auto skippedUnreachable = BucketPassReport(BucketPhase::push);
  // A skipped phase with this problem gives no sentence, whereas the rejected key above gives one
  // even when skipped.
  skippedUnreachable.problem = BucketCheck::unreachable("network_error");
  skippedUnreachable.skipped = true;
  // Only the failure and the two failed inbox files reach the incomplete sentence; conflicts,
  // waiting items, held-back deletions, the refused inbox file and the cancellation show in the
  // summary line alone.
  auto busy = pullWith({{"a", "x"}});
  busy.inboxFailed = 2;
  busy.uploaded = 1;
  busy.downloaded = 3;
  busy.conflicts = 1;
  busy.waiting = 4;
  busy.trashed = {"t"};
  busy.tombstonesWritten = 1;
  busy.tombstonesHeldBack = 6;
  busy.imported = {"inbox-1"};
  busy.inboxRefused = 1;
  busy.cancelled = true;
  auto pushed = BucketPassReport(BucketPhase::push);
  // The first five counters are printed even at zero; the others, such as this one, are added only
  // when they are not.
  pushed.inboxDeleted = 1;
  const std::vector<Case> cases = {
      {"nothing to say", BucketPassReport(BucketPhase::push), std::nullopt,
       "Storage push: 0 uploaded, 0 downloaded, 0 conflicts, 0 failed, 0 waiting"},
      {"skipped for a rejected key", skippedForKey,
       "storage stopped: " + BucketCheck::keyRejected().description(),
       "Storage pull: 0 uploaded, 0 downloaded, 0 conflicts, 0 failed, 0 waiting; stopped: " +
           BucketCheck::keyRejected().description()},
      {"skipped with a problem that sets no pause", skippedUnreachable, std::nullopt,
       "Storage push: 0 uploaded, 0 downloaded, 0 conflicts, 0 failed, 0 waiting; stopped: " +
           BucketCheck::unreachable("network_error").description()},
      {"everything at once", busy,
       "1 recording(s) could not be copied to the storage; 2 inbox file(s) could not be imported",
       "Storage pull: 1 uploaded, 3 downloaded, 1 conflicts, 1 failed, 4 waiting, 1 trashed, 1 deletions "
       "written, 6 deletions held back, 1 imported from the inbox, 1 inbox files not imported, 2 inbox files "
       "failed; cancelled"},
      {"inbox files deleted", pushed, std::nullopt,
       "Storage push: 0 uploaded, 0 downloaded, 0 conflicts, 0 failed, 0 waiting, 1 inbox files deleted"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.report.incomplete(), c.incomplete) << c.name;
    EXPECT_EQ(c.report.summaryLine(), c.line) << c.name;
  }
}

TEST(BucketPassReportTest, ReportsDifferingOnlyInWhatWasPushedOrListedAreNotEqual) {
  auto pushed = BucketPassReport(BucketPhase::push);
  pushed.pushed = {"a"};
  EXPECT_NE(pushed, BucketPassReport(BucketPhase::push));
  auto listed = BucketPassReport(BucketPhase::pull);
  // An empty listing still differs from no listing at all.
  listed.listing = BucketListing{};
  EXPECT_NE(listed, BucketPassReport(BucketPhase::pull));
}

TEST(BucketPhaseSummaryTest, NoPhasesGiveTheFourCountersAtZero) {
  const BucketPhaseSummary summary(std::nullopt, std::nullopt);
  // Held-back deletions and failed inbox files have no key here, as they get one only when there
  // are some.
  EXPECT_EQ(summary.counts,
            (std::map<std::string, std::int64_t>{
                {"uploaded", 0}, {"downloaded", 0}, {"storage_conflicts", 0}, {"storage_failed", 0}}));
  EXPECT_TRUE(summary.failures.empty());
  EXPECT_EQ(summary.incomplete, std::nullopt);
}

TEST(BucketPhaseSummaryTest, FoldsBothPhasesCountingAnIDThatFailedTwiceOnce) {
  auto pull = pullWith({{"a", "x"}});
  pull.downloaded = 2;
  pull.tombstonesHeldBack = 6;
  pull.inboxFailed = 1;
  // Not marked as skipped, so unlike the skipped push in the table above, this unreachable storage
  // does give a sentence.
  pull.problem = BucketCheck::unreachable("network_error");
  auto push = BucketPassReport(BucketPhase::push);
  push.failures = {{"a", "y"}};
  push.uploaded = 3;

  const BucketPhaseSummary summary(pull, push);
  // The ID "a" failed in both phases, so storage_failed is 1, while the failures below keep both
  // entries with their own errors.
  EXPECT_EQ(summary.counts, (std::map<std::string, std::int64_t>{{"uploaded", 3},
                                                                 {"downloaded", 2},
                                                                 {"storage_conflicts", 0},
                                                                 {"storage_failed", 1},
                                                                 {"storage_held_back", 6},
                                                                 {"storage_inbox_failed", 1}}));
  EXPECT_EQ(summary.failures, (std::vector<RunFailure>{{"a", "x"}, {"a", "y"}}));
  // The pull's sentences come before the push's and are joined without removing repeats, so the
  // one about the uncopied recording appears twice.
  EXPECT_EQ(summary.incomplete,
            "storage stopped: " + BucketCheck::unreachable("network_error").description() +
                "; 1 recording(s) could not be copied to the storage; 1 inbox file(s) could "
                "not be imported; 1 recording(s) could not be copied to the storage");
}

} // namespace
} // namespace velmora
