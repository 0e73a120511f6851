/*
 * Checks how refine work is planned: a candidate describes one recording, and the planner turns
 * it, the options and the current time into one decision for the cleanup and one for the summary.
 * The first tests build candidates by hand and cover the precedence of those decisions, the
 * waiting and failed states, and the order of the plan. The fixture tests then derive candidates
 * from recordings on disk, once with a look at the files and once from the manifest alone. The
 * last test covers the reasons why no summary can be made and their wording.
 */
#include "core/refine/RefinePlanner.h"

#include "RefineTestSupport.h"
#include "core/foundation/Digest.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Decision = RefineDecision;
using Skip = Decision::SkipReason;
using Hold = Decision::HoldReason;

const auto now = test::instant("2024-06-01T08:00:00Z");
// Has the 64 digits of a SHA-256 in hex. Candidates and failure records share it by default, so a
// record applies to its candidate unless a test passes another hash.
const std::string hash(64, 'a');
const ModelChoice claude{ModelProvider::anthropic, "claude-x"};
const ModelChoice gpt{ModelProvider::openai, "gpt-x"};

// A candidate with nothing done yet and no failure, so both steps are due. It starts an hour
// before now, which lets a recording that starts at now sort after it.
RefineCandidate transcribed(std::string id = "rec-1") {
  return {std::move(id), now - std::chrono::hours(1), hash, false, false, false, std::nullopt};
}

ProcessingErrorEntry failure(RefineStep step, FailureClass failureClass, std::uint32_t attempts,
                             std::optional<Timestamp> next = std::nullopt, std::string sha = hash) {
  return {step, failureClass, "http_500", 500, attempts, now, next, std::move(sha)};
}

// The two steps use different providers, so a test can pause or remove one provider without
// touching the other step's own. No ids are set, which leaves the plan unfiltered.
RefinePlanOptions bothReady() {
  return {claude, gpt, {ModelProvider::anthropic, ModelProvider::openai}, {}, 3, std::nullopt};
}

// Uses EXPECT because ASSERT needs a function that returns void. If the plan is empty, at(0)
// throws and the test still ends there.
RefineAction planOne(const RefineCandidate& candidate, const RefinePlanOptions& options = bothReady()) {
  const auto actions = RefinePlanner::plan({candidate}, options, now);
  EXPECT_EQ(actions.size(), 1u);
  return actions.at(0);
}

TEST(RefinePlannerTest, DecisionsFollowResultsFailuresPausesAndKeys) {
  const auto cleanupFailure = [](FailureClass c, std::uint32_t attempts, std::optional<Timestamp> next = {}) {
    auto candidate = transcribed();
    candidate.error = failure(RefineStep::cleanup, c, attempts, next);
    return candidate;
  };
  // The change gets references to a fresh candidate and fresh options, so no case can affect
  // another.
  const auto with = [](std::function<void(RefineCandidate&, RefinePlanOptions&)> change) {
    auto candidate = transcribed();
    auto options = bothReady();
    change(candidate, options);
    return std::pair(candidate, options);
  };
  const auto oneSecondLater = now + std::chrono::seconds(1);
  struct Case {
    const char* name;
    std::pair<RefineCandidate, RefinePlanOptions> input;
    Decision cleanup;
    Decision summary;
  };
  // The limits are tested on both sides. With three attempts allowed, a third transient failure is
  // final while a second one may be retried. A next attempt at exactly now runs, and one second
  // later waits. A cleanup that fails, waits, is paused or lacks its key holds the summary back,
  // but one that can run lets the summary be planned along with it.
  const std::vector<Case> cases{
      {"both due", with([](auto&, auto&) {}), Decision::run(), Decision::run()},
      {"no transcript even with both off", with([](auto& c, auto& o) {
         // Both steps are switched off as well, which shows that the missing transcript is checked
         // before the "off" setting.
         c.transcriptSHA256.reset();
         o.cleanup.reset();
         o.summary.reset();
       }),
       Decision::skip(Skip::noTranscript), Decision::skip(Skip::noTranscript)},
      {"cleanup off", with([](auto&, auto& o) { o.cleanup.reset(); }), Decision::skip(Skip::off),
       Decision::run()},
      {"both current", with([](auto& c, auto&) { c.cleanupCurrent = c.summaryCurrent = true; }),
       Decision::skip(Skip::current), Decision::skip(Skip::current)},
      {"rejected once",
       {cleanupFailure(FailureClass::rejected, 1), bothReady()},
       Decision::failed(),
       Decision::held(Hold::cleanup)},
      {"attempts used up",
       {cleanupFailure(FailureClass::transient, 3), bothReady()},
       Decision::failed(),
       Decision::held(Hold::cleanup)},
      {"next attempt ahead",
       {cleanupFailure(FailureClass::transient, 2, oneSecondLater), bothReady()},
       Decision::wait(oneSecondLater),
       Decision::held(Hold::cleanup)},
      {"next attempt now",
       {cleanupFailure(FailureClass::transient, 2, now), bothReady()},
       Decision::run(),
       Decision::run()},
      {"a record of an older transcript", with([](auto& c, auto&) {
         // Nine attempts and a rejection would be final for the current transcript, but the
         // record's hash differs, so it is ignored.
         c.error =
             failure(RefineStep::cleanup, FailureClass::rejected, 9, std::nullopt, std::string(64, 'b'));
       }),
       Decision::run(), Decision::run()},
      {"no attempts allowed", with([](auto& c, auto& o) {
         // Zero attempts made already reach a limit of zero, so the summary counts as failed. The
         // record names the summary, which leaves the cleanup free to run.
         o.maxAttempts = 0;
         c.error = failure(RefineStep::summary, FailureClass::transient, 0);
       }),
       Decision::run(), Decision::failed()},
      {"paused and without key", with([](auto&, auto& o) {
         // Both obstacles apply to the same provider, and the pause is reported ahead of the
         // missing key.
         o.paused[ModelProvider::anthropic] = Pause::quota;
         o.ready.erase(ModelProvider::anthropic);
       }),
       Decision::paused(Pause::quota), Decision::held(Hold::cleanup)},
      {"cleanup without key", with([](auto&, auto& o) { o.ready.erase(ModelProvider::anthropic); }),
       Decision::held(Hold::noKey), Decision::held(Hold::cleanup)},
      {"summary paused for its key",
       with([](auto&, auto& o) { o.paused[ModelProvider::openai] = Pause::key; }), Decision::run(),
       Decision::paused(Pause::key)},
      {"a final summary before the waiting cleanup", with([&](auto& c, auto& o) {
         // The cleanup lacks its key and would normally hold the summary. The summary's own final
         // failure is reported instead, since waiting for the cleanup cannot change it.
         o.ready.erase(ModelProvider::anthropic);
         c.error = failure(RefineStep::summary, FailureClass::rejected, 1);
       }),
       Decision::held(Hold::noKey), Decision::failed()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto action = planOne(c.input.first, c.input.second);
    EXPECT_EQ(action.cleanup, c.cleanup);
    EXPECT_EQ(action.summary, c.summary);
  }
}

TEST(RefinePlannerTest, AFailedOrKeylessRecordingIsNotWaiting) {
  const RefineAction rejected{"a", Decision::failed(), Decision::held(Hold::cleanup)};
  EXPECT_TRUE(rejected.isFailed());
  EXPECT_FALSE(rejected.isWaiting());
  // A missing key does not count as waiting, and neither does the summary held behind it. A pause
  // or a set time for the next attempt does.
  const RefineAction keyless{"b", Decision::held(Hold::noKey), Decision::held(Hold::cleanup)};
  EXPECT_FALSE(keyless.isWaiting());
  const RefineAction paused{"c", Decision::skip(Skip::current), Decision::paused(Pause::quota)};
  EXPECT_TRUE(paused.isWaiting());
  // The extra parentheses are needed because the preprocessor does not treat braces as grouping
  // and would split the macro argument at the commas.
  EXPECT_TRUE((RefineAction{"d", Decision::wait(now), Decision::held(Hold::cleanup)}.isWaiting()));
}

TEST(RefinePlannerTest, PlansOldestFirstThenByTheIDsBytesAndOnlyTheIDsAsked) {
  auto late = transcribed("late");
  late.startAt = now;
  // Both start at the same time, so the id decides: "rec-10" comes before "rec-9" because the byte
  // '1' is less than '9'. The numbers are not compared as numbers.
  auto nine = transcribed("rec-9");
  auto ten = transcribed("rec-10");
  const auto ids = [](const std::vector<RefineAction>& actions) {
    std::vector<std::string> result;
    for (const auto& action : actions) result.push_back(action.id);
    return result;
  };
  EXPECT_EQ(ids(RefinePlanner::plan({late, nine, ten}, bothReady(), now)),
            (std::vector<std::string>{"rec-10", "rec-9", "late"}));
  auto options = bothReady();
  // An empty set selects nothing, unlike an unset one, which selects every recording.
  options.ids = std::set<std::string>{};
  EXPECT_TRUE(RefinePlanner::plan({late, nine}, options, now).empty());
  options.ids = std::set<std::string>{"late"};
  EXPECT_EQ(ids(RefinePlanner::plan({late, nine}, options, now)), std::vector<std::string>{"late"});
}

// Places one transcribed recording in a temporary folder and reads its candidate in two ways. The
// manifest is passed in memory, so tests can edit it without writing it back.
class RefineCandidatesTest : public testing::Test {
protected:
  LocalRecording place() { return test::placeTranscribed(dir.path(), "rec-1", now, "2024-06-01_0800", raw); }
  static RefineCandidate only(const std::vector<RefineCandidate>& candidates) {
    EXPECT_EQ(candidates.size(), 1u);
    return candidates.at(0);
  }
  RefineCandidate fromFiles(const LocalRecording& recording) {
    return only(RefinePlanner::candidates({{recording.manifest.id, recording}}));
  }
  RefineCandidate fromManifest(const LocalRecording& recording) {
    return only(RefinePlanner::recordedCandidates({{recording.manifest.id, recording}}));
  }

  test::TempDir dir;
  const std::string raw = test::rawTranscript({{"speaker_1", "hello"}});
};

TEST_F(RefineCandidatesTest, AMissingHashIsComputedFromTheFileButNotFromTheManifest) {
  const auto recording = place();
  const auto computed = fromFiles(recording);
  EXPECT_EQ(computed.transcriptSHA256, Digest::sha256Hex(raw));
  EXPECT_TRUE(computed.shaComputed);
  const auto recorded = fromManifest(recording);
  // The manifest has no hash here, and recordedCandidates gives this fixed text instead of opening
  // the file. The field stays filled, so the recording still counts as transcribed.
  EXPECT_EQ(recorded.transcriptSHA256, "unhashed");
  EXPECT_FALSE(recorded.shaComputed);
}

TEST_F(RefineCandidatesTest, ResultsAreCurrentOnlyForThisTranscriptWithTheirFile) {
  auto recording = place();
  const auto sha = Digest::sha256Hex(raw);
  recording.manifest.transcript->transcriptSHA256 = sha;
  // Each result misses a different condition: the cleanup has the right hash but no file, and the
  // summary has its file but another hash. Supplying the missing half below makes both current.
  recording.manifest.cleanup = CleanupEntry{".transcript.clean.json", "anthropic", "claude-x", sha, now};
  recording.manifest.summary = SummaryEntry{"T", "summary.md", "anthropic", "claude-x", "old", now};
  test::writeFile(recording.dir / "summary.md", "S\n");
  auto candidate = fromFiles(recording);
  EXPECT_FALSE(candidate.cleanupCurrent) << "its file is missing";
  EXPECT_FALSE(candidate.summaryCurrent) << "made for another transcript";

  test::writeFile(recording.dir / ".transcript.clean.json", "{}");
  recording.manifest.summary->transcriptSHA256 = sha;
  candidate = fromFiles(recording);
  EXPECT_TRUE(candidate.cleanupCurrent);
  EXPECT_TRUE(candidate.summaryCurrent);
  // The manifest already holds the hash, so there is nothing to compute or to store later.
  EXPECT_FALSE(candidate.shaComputed);
  EXPECT_TRUE(fromManifest(recording).summaryCurrent);
}

TEST_F(RefineCandidatesTest, ATranscriptWithoutItsFilesHasNoHashFromTheFiles) {
  auto recording = place();
  // Losing this one file is enough for the hash to be withheld.
  std::filesystem::remove(recording.dir / "transcript.md");
  EXPECT_FALSE(fromFiles(recording).transcriptSHA256);
  EXPECT_TRUE(fromManifest(recording).transcriptSHA256) << "status displays still count it as transcribed";

  recording = place();
  // The path climbs out of the folder and leads back into it by name, and even that is turned
  // down.
  recording.manifest.transcript->rawFile = "../" + recording.dir.filename().string() + "/.transcript.json";
  EXPECT_FALSE(fromFiles(recording).transcriptSHA256) << "a file outside the folder is not the transcript";
}

TEST(SummaryUnavailableTest, TheFirstReasonWinsAndReadsAsASentence) {
  ProcessingSettings processing;
  processing.summaryModel = gpt;
  const std::set<ModelProvider> none;
  const std::set<ModelProvider> ready{ModelProvider::openai};
  const std::map<ModelProvider, Pause> quota{{ModelProvider::openai, Pause::quota}};
  // Has two reasons at once, processing switched off and no model, so the result shows which one
  // is checked first.
  auto off = processing;
  off.enabled = false;
  off.summaryModel.reset();
  auto noModel = processing;
  noModel.summaryModel.reset();

  EXPECT_EQ(RefinePlanner::summaryUnavailable(off, ready, {}), SummaryUnavailableReason::processingOff());
  EXPECT_EQ(RefinePlanner::summaryUnavailable(noModel, ready, {}), SummaryUnavailableReason::noModel());
  // The provider is paused and also lacks a key. The pause wins, and the next check drops it to
  // let the missing key show.
  EXPECT_EQ(RefinePlanner::summaryUnavailable(processing, none, quota),
            SummaryUnavailableReason::paused(ModelProvider::openai, Pause::quota));
  EXPECT_EQ(RefinePlanner::summaryUnavailable(processing, none, {}),
            SummaryUnavailableReason::noKey(ModelProvider::openai));
  EXPECT_EQ(RefinePlanner::summaryUnavailable(processing, ready, {}), std::nullopt);

  const std::pair<SummaryUnavailableReason, std::string> sentences[] = {
      {SummaryUnavailableReason::noKey(ModelProvider::openai), "No OpenAI API key is stored"},
      {SummaryUnavailableReason::paused(ModelProvider::openai, Pause::quota),
       "Paused: the OpenAI balance is used up"},
      {SummaryUnavailableReason::paused(ModelProvider::anthropic, Pause::key),
       "Paused: Anthropic rejected the API key"},
      {SummaryUnavailableReason::notRunning(ModelProvider::local), "The local model server is not running"},
      {SummaryUnavailableReason::processingOff(), "Processing is turned off in Settings"},
      {SummaryUnavailableReason::noModel(), "No summary model is chosen in Settings"},
  };
  for (const auto& [reason, sentence] : sentences) EXPECT_EQ(reason.description(), sentence);
}

} // namespace
} // namespace velmora
