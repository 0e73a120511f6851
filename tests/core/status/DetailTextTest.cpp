/*
 * Checks the sentences on the detail page of a recording: what a running job blocks, how speaker
 * names are saved meanwhile, and what renaming and summarising will do. Each text is a function of
 * the values passed in, so the cases compare whole strings. The busy sentence combines the kind of
 * job, its current step and the action the user wanted, and is then handed on to the speaker
 * naming rule as its reason.
 */
#include "core/status/DetailText.h"

#include "support/ProcessLocale.h"

#include <gtest/gtest.h>

#include <set>

namespace velmora {
namespace {

using DetailText::Action;
using Scope = LocalRecordingDetail::Scope;

TEST(DetailTextTest, EveryJobKindHasItsOwnSentence) {
  std::set<std::string> sentences;
  // The set drops repeated sentences, so its size equals the number of kinds when no two share a
  // text.
  for (const auto kind : allJobKinds) sentences.insert(DetailText::runningJob(kind));
  EXPECT_EQ(sentences.size(), allJobKinds.size());
  EXPECT_EQ(DetailText::runningJob(JobKind::login), "The login is waiting for approval");
  EXPECT_EQ(DetailText::runningJob(JobKind::removeStorageKey), "The storage key is being removed");
}

TEST(DetailTextTest, BusyTextsNameTheStepOnlyOfTheRunningKind) {
  // Nothing of 2 is done yet, and the text says "1 of 2": it counts the item being worked on, not
  // those finished.
  const JobProgress syncStep(JobKind::sync, PassProgress(JobPhase::transcribing, 0, 2));
  struct Case {
    JobKind kind;
    std::optional<JobProgress> progress;
    Action action;
    std::string expected;
  };
  // The step is shown when the progress belongs to the running kind. In the third row a sync step
  // meets a full check and is left out; in the first the progress has no step to show. Just the
  // save sentences add that the text is kept.
  const std::vector<Case> cases = {
      {JobKind::sync, JobProgress(JobKind::sync), Action::delete_,
       "A sync is running. You can delete when it ends."},
      {JobKind::sync, syncStep, Action::save,
       "A sync is running (transcribing 1 of 2). You can save when it ends; your text is kept."},
      {JobKind::fullCheck, syncStep, Action::regenerate,
       "A full check is running. You can ask for the summary when it ends."},
      {JobKind::logout, std::nullopt, Action::save,
       "The logout is running. You can save when it ends; your text is kept."},
  };
  for (const auto& c : cases) EXPECT_EQ(DetailText::busy(c.kind, c.progress, c.action), c.expected);
}

TEST(DetailTextTest, TheStepStartsLowerCaseInAnyLocale) {
  const test::ProcessLocale turkish("tr_TR", "UTF-8");
  EXPECT_EQ(DetailText::busy(JobKind::sync,
                             JobProgress(JobKind::sync, PassProgress(JobPhase::importing, 0, 1)),
                             Action::delete_),
            "A sync is running (importing 1 of 1). You can delete when it ends.");
}

TEST(DetailTextTest, SpeakerNamesWhileAJobRuns) {
  using Naming = DetailText::SpeakerNaming;
  const std::string busy = "A sync is running. You can save when it ends; your text is kept.";
  EXPECT_EQ(DetailText::speakerNaming(Scope::recording, std::nullopt), Naming{});
  EXPECT_EQ(DetailText::speakerNaming(Scope::library, std::nullopt), Naming{});
  // A name for the library can be saved during a job, with a note that the transcripts follow
  // later. A name for one recording has to wait and carries the busy sentence as its reason.
  EXPECT_EQ(
      DetailText::speakerNaming(Scope::library, busy),
      (Naming{
          true,
          "Another job is running: the name is saved now, and the transcripts follow at the next sync."}));
  EXPECT_EQ(DetailText::speakerNaming(Scope::recording, busy), (Naming{false, busy}));
  EXPECT_EQ(DetailText::scope(Scope::library), "Used in every recording.");
  EXPECT_EQ(
      DetailText::scope(Scope::recording),
      "Used in this recording only. To have this voice recognised in other recordings, add its sample to the "
      "ElevenLabs speaker library.");
}

TEST(DetailTextTest, TitleHintAndSummaryConfirmation) {
  EXPECT_EQ(DetailText::renameHint(true),
            "The folder gets the same name. Leave it empty to use the generated name again.");
  EXPECT_EQ(DetailText::renameHint(false), "Leave it empty to use the generated name again.");
  // Without a known provider the text speaks of the summary model's provider. The flag tells
  // whether a summary exists, and switches the wording from writing to replacing in both title and
  // message.
  EXPECT_EQ(
      DetailText::regenerateConfirmation(std::nullopt, false),
      (DetailText::Confirmation{
          "Write a summary?", "Sends the transcript to the summary model's provider and writes the summary. "
                              "The name is set too, unless you renamed the recording."}));
  EXPECT_EQ(DetailText::regenerateConfirmation(ModelProvider::anthropic, true),
            (DetailText::Confirmation{
                "Regenerate the summary?",
                "Sends the transcript to Anthropic again and replaces the summary. The name is "
                "replaced too, unless you renamed the recording."}));
}

} // namespace
} // namespace velmora
