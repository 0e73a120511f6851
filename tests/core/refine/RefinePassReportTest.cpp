/*
 * Checks how the result of a pass is put into words and counts, and which of its pauses become
 * notices. A report is filled by hand and read through its log line, its text for an incomplete
 * run and its phase summary, which must agree with each other. Notices also depend on the stored
 * processing state, which remembers the providers already announced.
 */
#include "core/refine/RefinePassReport.h"
#include "core/refine/RefineNotices.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(RefinePassReportTest, TheEmptyReportIsAllZeros) {
  const RefinePassReport report;
  EXPECT_EQ(report.summaryLine(), "Processing: 0 cleaned, 0 summarised, 0 waiting, 0 failed, 0 requests");
  EXPECT_FALSE(report.incomplete());
  const auto summary = report.phaseSummary();
  // The four keys are there even when their counts are zero.
  EXPECT_EQ(summary.counts,
            (std::map<std::string, std::int64_t>{
                {"cleaned", 0}, {"processing_failed", 0}, {"processing_waiting", 0}, {"summarised", 0}}));
  EXPECT_FALSE(summary.cancelled);
}

TEST(RefinePassReportTest, ProvidersAppearInTheirOrderWithPausesBeforeServers) {
  RefinePassReport report;
  report.cleaned = 1;
  report.requests = 1;
  // openai is given before anthropic, yet both texts below name anthropic first. The elevenlabs
  // pause shows up in neither of them.
  report.paused = {{ModelProvider::openai, Pause::quota},
                   {ModelProvider::anthropic, Pause::key},
                   {ModelProvider::elevenlabs, Pause::quota}};
  report.modelServers = {{ModelProvider::local, false}};
  report.failedIDs = {"a"};
  // "a" fails twice and "b" once: incomplete() counts each id once and says 2, while the "1
  // failed" of the summary line comes from failedIDs.
  report.failures = {{"a", "x"}, {"a", "y"}, {"b", "z"}};
  report.cancelled = true;
  EXPECT_EQ(report.summaryLine(),
            "Processing: 1 cleaned, 0 summarised, 0 waiting, 1 failed, 1 requests; "
            "anthropic paused (key); openai paused (quota); local not running; cancelled");
  EXPECT_EQ(report.incomplete(),
            "paused, Anthropic rejected the API key; paused, the OpenAI balance is used up; "
            "2 recording(s) failed cleanup or summary");
  const auto summary = report.phaseSummary();
  EXPECT_EQ(summary.counts.at("processing_failed"), 1);
  EXPECT_EQ(summary.failures, report.failures);
  EXPECT_EQ(summary.modelServers, report.modelServers);
  EXPECT_TRUE(summary.cancelled);
}

TEST(RefineNoticesTest, APauseIsNotifiedOnceAndOnlyForTheReasonTheStateHolds) {
  RefinePassReport report;
  report.paused = {{ModelProvider::anthropic, Pause::quota},
                   {ModelProvider::openai, Pause::quota},
                   {ModelProvider::elevenlabs, Pause::key}};
  // Only anthropic has the same reason here and in the report and gets a notice. openai differs
  // (key against quota), and elevenlabs agrees but is still left out.
  ProcessingState state;
  state.pause(ModelProvider::anthropic, Pause::quota);
  state.pause(ModelProvider::openai, Pause::key);
  state.pause(ModelProvider::elevenlabs, Pause::key);

  EXPECT_EQ(RefineNotices::events(state, report),
            std::vector<NotificationKind>{
                NotificationKind::cleanupStopped(ModelProvider::anthropic, Pause::quota)});
  EXPECT_EQ(state.pauseNotified, std::vector<ModelProvider>{ModelProvider::anthropic});
  // events() changes the state it is given: anthropic is now in pauseNotified, so the same report
  // yields nothing more.
  EXPECT_TRUE(RefineNotices::events(state, report).empty());

  AppState app;
  app.processing.pause(ModelProvider::anthropic, Pause::quota);
  EXPECT_EQ(report.phaseSummary().notices(app).size(), 1u) << "a sync run posts the same notices";
}

} // namespace
} // namespace velmora
