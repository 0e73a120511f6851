/*
 * Runs the cleanup and summary steps against a scripted model client that hands out prepared
 * answers and records the requests it gets. For a cleanup, turns become numbered items, items are
 * packed into chunks, and the answers are put back at the turns' positions while progress is
 * reported per chunk. The tests fix which answers are asked for a second time, which errors end a
 * step at once, and when a stop or a cancellation takes effect. The summary tests add the size
 * limits on input and answer.
 */
#include "core/refine/RefineSteps.h"

#include "RefineTestSupport.h"
#include "core/foundation/CancellationError.h"
#include "core/models/ModelError.h"
#include "core/refine/RefineInstructions.h"
#include "core/refine/RefineStopped.h"
#include "support/ScriptedModelClient.h"
#include "support/ThrownBy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

namespace velmora {
namespace {

using test::repeated;
using test::ScriptedModelClient;
using test::thrownBy;
using Texts = std::vector<std::string>;
using Progress = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The cleanup copies this into its result. It is not computed from the spoken text, so any value
// works here.
const std::string sha(64, 'e');
const ModelChoice claude{ModelProvider::anthropic, "claude-test"};

// One base turn per text, speakers taking turns.
TranscriptResponse spoken(const Texts& turns) {
  // Changing the speaker with every word keeps neighbouring texts from joining into one turn: the
  // first and third text belong to speaker_0, the second to speaker_1.
  TranscriptResponse response;
  for (std::size_t index = 0; index < turns.size(); ++index)
    response.words.push_back({turns[index], WordKind::word, std::nullopt, double(index), std::nullopt,
                              "speaker_" + std::to_string(index % 2)});
  return response;
}

// Runs a cleanup and records its progress calls.
class Cleanup {
public:
  // The client is kept by reference and must outlive this object. The defaults give a run that is
  // never stopped or cancelled.
  explicit Cleanup(const ScriptedModelClient& client, ModelChoice model = claude,
                   StopRequest stop = StopRequest::none(), std::stop_token cancel = {})
      : client_(client), model_(std::move(model)), stop_(std::move(stop)), cancel_(std::move(cancel)) {}

  RefineSteps::CleanupResult run(const TranscriptResponse& response) {
    return RefineSteps::cleanup(
        response, sha, "cs", model_, client_, 4096, stop_,
        [this](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); }, cancel_);
  }

  // Pairs of chunks done and chunks in total. A second run would add to the list, as nothing
  // clears it.
  Progress progress;

private:
  const ScriptedModelClient& client_;
  ModelChoice model_;
  StopRequest stop_;
  std::stop_token cancel_;
};

// The budget is the smaller of the limit and 16,000, and a model without a known limit gets
// 16,000.
TEST(RefineStepsTest, OutputBudgetIsTheModelsLimitBelowTheDefault) {
  const struct {
    std::optional<std::int64_t> limit;
    std::int64_t budget;
  } cases[] = {{std::nullopt, 16000}, {16000, 16000}, {200000, 16000}, {4096, 4096}, {15999, 15999}};
  for (const auto& [limit, budget] : cases) EXPECT_EQ(RefineSteps::maxOutputTokens(limit), budget);
}

TEST(RefineStepsTest, ABlankTranscriptSendsNothing) {
  ScriptedModelClient client(ModelProvider::anthropic);
  Cleanup cleanup(client);
  const auto [cleaned, stats] = cleanup.run(spoken({" ", "\n"}));
  EXPECT_TRUE(client.requests().empty());
  EXPECT_EQ(cleanup.progress, (Progress{{0, 0}}));
  // Blank turns stay in the result as empty texts, so its positions still match those of the
  // transcript.
  EXPECT_EQ(cleaned, (CleanedTranscript{1, sha, "anthropic", "claude-test", {"", ""}}));
  EXPECT_EQ(stats, CleanupStats{});
}

TEST(RefineStepsTest, ACleanupSendsEachChunkWithTheInstructionsAndCountsWhatItDid) {
  ScriptedModelClient client(ModelProvider::openai);
  // The code fence around the answer is accepted, and an item may come back empty when nothing
  // worth keeping was said.
  client.answer("```\n@@1\nHello, there.\n@@2\n\n@@3\nJo\u017Eo.\n```");
  Cleanup cleanup(client, {ModelProvider::openai, "gpt-test"});
  const auto [cleaned, stats] = cleanup.run(spoken({"  hello there ", "uhm", "", "Jo\u017Eo"}));

  ASSERT_EQ(client.requests().size(), 1u);
  // Numbers count the items sent, not the turns. The empty third turn is skipped, so the fourth
  // turn goes out as item 3 and its answer returns to the fourth position.
  EXPECT_EQ(client.requests()[0], (GenerateRequest{"gpt-test", RefineInstructions::cleanup("cs"),
                                                   "@@1\nhello there\n@@2\nuhm\n@@3\nJo\u017Eo", 4096}));
  EXPECT_EQ(cleaned,
            (CleanedTranscript{1, sha, "openai", "gpt-test", {"Hello, there.", "", "", "Jo\u017Eo."}}));
  EXPECT_EQ(stats, (CleanupStats{3, 1, 11 + 3 + 4, 13 + 5, 1}));
  EXPECT_EQ(cleanup.progress, (Progress{{0, 1}, {1, 1}}));
}

TEST(RefineStepsTest, TextHoldingTheItemMarkerStaysAsSpokenAndTheRestIsCleaned) {
  // An answer can never carry "@@" inside an item, so such a text is not sent.
  ScriptedModelClient client(ModelProvider::anthropic);
  client.answer("@@1\nHi.\n@@2\nBye.");
  Cleanup cleanup(client);
  // With the middle turn left out, "bye" is sent as item 2, and its answer must still land in the
  // third position.
  const auto [cleaned, stats] = cleanup.run(spoken({"hi", "write to me@@3 or @@", "bye"}));
  ASSERT_EQ(client.requests().size(), 1u);
  EXPECT_EQ(client.requests()[0].user, "@@1\nhi\n@@2\nbye");
  EXPECT_EQ(cleaned.turns, (Texts{"Hi.", "write to me@@3 or @@", "Bye."}));
  EXPECT_EQ(stats.chunks, 1);
  EXPECT_EQ(cleanup.progress, (Progress{{0, 1}, {1, 1}}));

  // Only such texts: nothing is sent and the transcript passes unchanged.
  ScriptedModelClient untouched(ModelProvider::anthropic);
  Cleanup only(untouched);
  EXPECT_EQ(only.run(spoken({"@@1", "a@@b"})).cleaned.turns, (Texts{"@@1", "a@@b"}));
  EXPECT_TRUE(untouched.requests().empty());
}

TEST(RefineStepsTest, AFailedAnswerIsSentOnceMore) {
  ScriptedModelClient client(ModelProvider::anthropic);
  // Text before the first marker makes the whole answer unusable, even though the item after it is
  // fine.
  client.answer("Sure! @@1\nHi.", "req-1");
  client.answer("@@1\nHi.", "req-2");
  Cleanup cleanup(client);
  const auto [cleaned, stats] = cleanup.run(spoken({"hi"}));
  EXPECT_EQ(cleaned.turns, (Texts{"Hi."}));
  // Requests count both tries while chunks and progress count the one piece of work, so a retry is
  // not visible in the progress.
  EXPECT_EQ(stats.requests, 2);
  EXPECT_EQ(stats.chunks, 1);
  const auto requests = client.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], requests[1]);
  EXPECT_EQ(cleanup.progress, (Progress{{0, 1}, {1, 1}}));
}

TEST(RefineStepsTest, TwoFailedAnswersEndTheCleanupWithAnInvalidAnswer) {
  // The first answer holds a third item when two were sent. The second turns the two characters of
  // "hi" into 100, which is too much growth for a cleanup.
  const std::string failing[] = {
      "@@1\nHi.\n@@2\nNext.\n@@3\nextra",            // numbering
      "@@1\n" + repeated("x", 100) + "\n@@2\nNext.", // grown
  };
  for (const auto& answer : failing) {
    ScriptedModelClient client(ModelProvider::anthropic);
    client.answer(answer, "req-1");
    client.answer(answer, "req-2");
    // A spare answer, so that a third request would show up in the request count below.
    client.answer("@@1\nnever asked for");
    Cleanup cleanup(client);
    const auto error = thrownBy<ModelError>([&] { cleanup.run(spoken({"hi", "next"})); });
    EXPECT_EQ(error.kind(), ModelError::Kind::answer);
    EXPECT_EQ(error.problem(), ModelError::AnswerProblem::invalid);
    EXPECT_EQ(error.provider(), ModelProvider::anthropic);
    // The error carries the id of the last try, not of the first.
    EXPECT_EQ(error.requestID(), "req-2");
    EXPECT_EQ(error.code(), "invalid_answer");
    EXPECT_EQ(client.requests().size(), 2u);
  }
}

TEST(RefineStepsTest, AClientErrorEndsTheCleanupAtOnce) {
  ScriptedModelClient client(ModelProvider::anthropic);
  // The error is marked transient, yet this step does not repeat it. The second try is kept for
  // answers that arrive but cannot be used.
  client.fail(ModelError::api(ModelProvider::anthropic, 529, ErrorClass::transient, "overloaded", "req-9"));
  client.answer("@@1\nnever asked for");
  Cleanup cleanup(client);
  const auto error = thrownBy<ModelError>([&] { cleanup.run(spoken({"hi"})); });
  EXPECT_EQ(error.status(), 529);
  EXPECT_EQ(client.requests().size(), 1u);
  EXPECT_EQ(cleanup.progress, (Progress{{0, 1}}));
}

TEST(RefineStepsTest, ChunkSizeFollowsTheProvider) {
  // Three turns of 1,500 characters: one chunk for a hosted provider, three
  // for the local server.
  const Texts turns = {repeated("a", 1500), repeated("b", 1500), repeated("c", 1500)};
  const auto response = spoken(turns);

  ScriptedModelClient hosted(ModelProvider::openrouter);
  hosted.answer("@@1\n" + turns[0] + "\n@@2\n" + turns[1] + "\n@@3\n" + turns[2]);
  Cleanup hostedCleanup(hosted, {ModelProvider::openrouter, "m"});
  EXPECT_EQ(hostedCleanup.run(response).stats.chunks, 1);

  ScriptedModelClient local(ModelProvider::local);
  // Numbering starts again at 1 in every chunk, which is why all three answers begin with the same
  // marker.
  for (const auto& turn : turns) local.answer("@@1\n" + turn);
  Cleanup localCleanup(local, {ModelProvider::local, "m"});
  const auto [cleaned, stats] = localCleanup.run(response);
  EXPECT_EQ(stats.chunks, 3);
  EXPECT_EQ(cleaned.turns, turns);
  EXPECT_EQ(localCleanup.progress, (Progress{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  // The 4 bytes are the marker line "@@1" with its line break, which the chunk size does not
  // count.
  for (const auto& request : local.requests()) EXPECT_LE(request.user.size(), 2000u + 4u);
}

TEST(RefineStepsTest, AStopIsSeenOnlyBetweenChunks) {
  const auto twoChunks = spoken({repeated("a", 1500), repeated("b", 1500)});
  std::atomic<bool> stopped = false;
  const StopRequest stop([&] { return stopped.load(); });

  ScriptedModelClient client(ModelProvider::local);
  // Sets the flag while the first request is running. Its answer is still used, as the progress of
  // 1 out of 2 shows, and the stop takes effect before the second chunk.
  client.whileGenerating([&](const GenerateRequest&) { stopped = true; });
  client.answer("@@1\n" + repeated("a", 1500));
  client.answer("@@1\nnever asked for");
  Cleanup cleanup(client, {ModelProvider::local, "m"}, stop);
  EXPECT_THROW(cleanup.run(twoChunks), RefineStopped);
  EXPECT_EQ(client.requests().size(), 1u); // the running request was completed
  EXPECT_EQ(cleanup.progress, (Progress{{0, 2}, {1, 2}}));

  // A single chunk is never stopped.
  ScriptedModelClient single(ModelProvider::local);
  single.answer("@@1\nHi.");
  // The flag is still set from the first half, so this run begins with a stop already requested.
  Cleanup alreadyStopped(single, {ModelProvider::local, "m"}, stop);
  EXPECT_EQ(alreadyStopped.run(spoken({"hi"})).cleaned.turns, (Texts{"Hi."}));
}

TEST(RefineStepsTest, CancellationIsSeenBeforeEachChunk) {
  std::stop_source source;
  ScriptedModelClient client(ModelProvider::local);
  client.whileGenerating([&](const GenerateRequest&) { source.request_stop(); });
  client.answer("@@1\n" + repeated("a", 1500));
  Cleanup cleanup(client, {ModelProvider::local, "m"}, StopRequest::none(), source.get_token());
  EXPECT_THROW(cleanup.run(spoken({repeated("a", 1500), repeated("b", 1500)})), CancellationError);
  EXPECT_EQ(client.requests().size(), 1u);

  ScriptedModelClient untouched(ModelProvider::local);
  // The token is already cancelled. Unlike a stop, a cancellation is also checked before the first
  // chunk, so even a single one is not sent.
  Cleanup cancelled(untouched, {ModelProvider::local, "m"}, StopRequest::none(), source.get_token());
  EXPECT_THROW(cancelled.run(spoken({"hi"})), CancellationError);
  EXPECT_TRUE(untouched.requests().empty());
}

TEST(RefineStepsTest, ASummaryIsAskedForOnceMoreWhenItsAnswerDoesNotParse) {
  ScriptedModelClient client(ModelProvider::anthropic);
  // A title without a text after it does not parse, which leads to the second request. In the next
  // answer the blank lines and the bold marks around the title are removed.
  client.answer("Only a title", "req-1");
  client.answer("\n**Release plan**\n\nThe team moves the release.\n", "req-2");
  const auto answer = RefineSteps::summarize("**Speaker 1** [00:00:00]\n\nHi\n", "de", claude, client, 900);
  EXPECT_EQ(answer, (SummaryAnswer{"Release plan", "The team moves the release."}));
  const auto requests = client.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], (GenerateRequest{"claude-test", RefineInstructions::summary("de"),
                                          "**Speaker 1** [00:00:00]\n\nHi\n", 900}));
  EXPECT_EQ(requests[1], requests[0]);
}

TEST(RefineStepsTest, ASummaryFailsAfterTwoUnusableAnswersOrAClientError) {
  ScriptedModelClient titleOnly(ModelProvider::openai);
  titleOnly.answer("Only a title", "req-1");
  // Blank lines and spaces after the title do not count as a summary text.
  titleOnly.answer("Only a title\n\n  ", "req-2");
  const auto invalid =
      thrownBy<ModelError>([&] { RefineSteps::summarize("text", std::nullopt, claude, titleOnly, 100); });
  EXPECT_EQ(invalid.problem(), ModelError::AnswerProblem::invalid);
  EXPECT_EQ(invalid.provider(), ModelProvider::anthropic); // the model's provider names the error
  EXPECT_EQ(invalid.requestID(), "req-2");

  ScriptedModelClient failing(ModelProvider::anthropic);
  // A refusal reported by the client ends the step with one request, while an answer that does not
  // parse is asked for again.
  failing.fail(ModelError::answer(ModelProvider::anthropic, ModelError::AnswerProblem::refused, "req-3"));
  const auto refused =
      thrownBy<ModelError>([&] { RefineSteps::summarize("text", std::nullopt, claude, failing, 100); });
  EXPECT_EQ(refused.problem(), ModelError::AnswerProblem::refused);
  EXPECT_EQ(failing.requests().size(), 1u);

  std::stop_source source;
  source.request_stop();
  ScriptedModelClient untouched(ModelProvider::anthropic);
  EXPECT_THROW(RefineSteps::summarize("text", std::nullopt, claude, untouched, 100, source.get_token()),
               CancellationError);
  EXPECT_TRUE(untouched.requests().empty());
}

TEST(RefineStepsTest, ASummaryAnswerBeyondAnySensibleSizeIsRefused) {
  const auto body = repeated("The team moves the release. ", 40'000);
  ScriptedModelClient client(ModelProvider::anthropic);
  // "Release plan" and its line break take 13 bytes, so this answer has exactly maxAnswerBytes and
  // is still accepted. The "!" added below puts the next one a single byte over.
  const auto largest = "Release plan\n" + body.substr(0, RefineSteps::maxAnswerBytes - 13);
  client.answer(largest, "req-1");
  client.answer(largest + "!", "req-2");
  client.answer("Release plan\n\nnever asked for", "req-3");
  EXPECT_EQ(RefineSteps::summarize("text", std::nullopt, claude, client, 100).title, "Release plan");

  const auto error =
      thrownBy<ModelError>([&] { RefineSteps::summarize("text", std::nullopt, claude, client, 100); });
  EXPECT_EQ(error.problem(), ModelError::AnswerProblem::tooLong);
  EXPECT_EQ(error.requestID(), "req-2");
  EXPECT_EQ(error.description(), "unusable answer from Anthropic (too_long) (request id req-2)");
  // One request belongs to each call above.
  EXPECT_EQ(client.requests().size(), 2u) << "a second request would be as large";
}

TEST(RefineStepsTest, ASummaryInputIsLimitedInCharacters) {
  // Each "e" with its combining accent is one character of three bytes.
  const auto longest = repeated("e\u0301", RefineSteps::maxSummaryInput);
  ScriptedModelClient client(ModelProvider::anthropic);
  client.answer("Title\n\nSummary.");
  EXPECT_EQ(RefineSteps::summarize(longest, "cs", claude, client, 100).title, "Title");

  const auto error =
      thrownBy<ModelError>([&] { RefineSteps::summarize(longest + "!", "cs", claude, client, 100); });
  EXPECT_EQ(error.problem(), ModelError::AnswerProblem::tooLong);
  EXPECT_EQ(error.code(), "too_long");
  // The input is measured before anything is sent, so there is no request id and the count stays
  // at the one request of the first call.
  EXPECT_EQ(error.requestID(), std::nullopt);
  EXPECT_EQ(client.requests().size(), 1u);
}

} // namespace
} // namespace velmora
