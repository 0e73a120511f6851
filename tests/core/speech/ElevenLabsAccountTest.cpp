/*
 * Checks the account operations that sit on top of ScribeClient: reading the balance into the
 * saved transcription state, and deleting transcripts from the service. Service failures come back
 * as an empty or failure result plus a log line, while a cancellation passes through as an
 * exception. A deletion that fails is queued in the state, saved with StateStore and taken up
 * again by retryPendingDeletions. The fixture supplies a fake service, captured logs, a fixed time
 * and an older snapshot that shows whether a read replaced, kept or cleared the stored balance.
 */
#include "core/speech/ElevenLabsAccount.h"

#include "core/foundation/CancellationError.h"
#include "core/settings/StateStore.h"

#include "SpeechTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Answer = test::FakeElevenLabs::Answer;

const std::string deletePath = "/v1/speech-to-text/transcripts/";

// `account` is built from `service` and `waits`, so it must be declared after them.
class ElevenLabsAccountTest : public ::testing::Test {
protected:
  test::FakeElevenLabs service;
  test::RecordedWaits waits;
  test::LogCapture logs;
  ElevenLabsAccount account{test::scribeClient(service.base(), service.key(), waits)};
  Timestamp now = Timestamp::fromParts(1'774'000'000, 0);
  BalanceSnapshot older{5, Timestamp::fromParts(1'773'000'000, 0), std::nullopt};
};

TEST_F(ElevenLabsAccountTest, AReadBalanceIsStoredInTheStateAndLogged) {
  service.setSubscription(R"({"tier":"creator","character_count":0,"character_limit":100000})");
  TranscriptionState state;
  state.balance = older;

  const auto snapshot = account.readBalance(state, now);

  ASSERT_TRUE(snapshot);
  // 100,000 credits at 16.7 a minute last 5,988 minutes, or 99.80 hours. The state keeps the full
  // value, and only the log line rounds to one decimal.
  EXPECT_DOUBLE_EQ(snapshot->hours, 100'000 / 16.7 / 60);
  EXPECT_EQ(snapshot->checkedAt, now);
  EXPECT_EQ(state.balance, snapshot);
  const auto lines = logs.starting("balance read");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "balance read: 99.8 hours (usage known: true)");
  EXPECT_EQ(lines[0].category, LogCategory::transcribe);
}

TEST_F(ElevenLabsAccountTest, AFailedReadIsLoggedAndKeepsTheOlderSnapshot) {
  struct Case {
    const char* name;
    Answer answer;
    const char* line;
  };
  // A body without an error code yields one made from the status, here http_401, and a dash stands
  // for a missing part. The last row was answered with 200, so no status is logged as the cause,
  // but the request id from its header is kept.
  const std::vector<Case> cases{
      {"refused key with code and request id",
       {401, R"({"detail":{"code":"invalid_api_key","request_id":"req_b"}})"},
       "cannot read the ElevenLabs balance (status 401, code invalid_api_key, request id req_b)"},
      {"refused key without a body",
       {401, ""},
       "cannot read the ElevenLabs balance (status 401, code http_401, request id -)"},
      {"subscription that does not decode",
       {200, "{}", {{"request-id", "req_p"}}},
       "cannot read the ElevenLabs balance (status -, code unexpected_response, request id req_p)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.script("GET", "/v1/user/subscription", c.answer);
    TranscriptionState state;
    state.balance = older;
    EXPECT_EQ(account.readBalance(state, now), std::nullopt);
    // A failed read says nothing about the credits, so the last known figure stays.
    EXPECT_EQ(state.balance, older);
    EXPECT_TRUE(logs.has(c.line));
  }
}

TEST_F(ElevenLabsAccountTest, ABalanceThatCannotBeComputedIsNeitherShownNorStored) {
  service.setSubscription(R"({"tier":"creator","character_count":0,"character_limit":100000})");
  // Both buckets lie about eleven days before `now`, inside the period. Outside it they would be
  // skipped, the sums would be zero, and the fixed rate would give a normal balance.
  const std::string overflowing = R"({"time":[1773000000000,1773003600000],"usage":{"STT":[1e308,1e308]}})";
  service.setUsage("credits", overflowing);
  service.setUsage("minutes_used", overflowing);
  TranscriptionState state;
  state.balance = older;

  EXPECT_EQ(account.readBalance(state, now), std::nullopt);

  // Here the service did answer, so the older figure is cleared instead of kept, unlike after a
  // failed read.
  EXPECT_EQ(state.balance, std::nullopt);
  EXPECT_TRUE(logs.has("the ElevenLabs balance cannot be computed from the service's answers"));
  EXPECT_TRUE(logs.starting("balance read").empty());
}

TEST_F(ElevenLabsAccountTest, ANetworkFailureIsLoggedWithoutStatusOrRequestID) {
  std::string closedBase;
  {
    // The inner scope ends this second service before its address is used, so the request gets no
    // HTTP answer at all and there is neither a status nor a request id to log.
    test::FakeElevenLabs gone;
    closedBase = gone.base();
  }
  ElevenLabsAccount unreachable{test::scribeClient(closedBase, service.key(), waits)};
  TranscriptionState state;
  EXPECT_EQ(unreachable.readBalance(state, now), std::nullopt);
  EXPECT_TRUE(logs.has("cannot read the ElevenLabs balance (status -, code network_error, request id -)"));
}

TEST_F(ElevenLabsAccountTest, ACancelledReadLeavesTheStateAlone) {
  // A 503 is worth a retry, so the client turns to its sleeper before the next attempt. This
  // sleeper throws, which places the cancellation in the middle of the read. It must leave
  // readBalance as it is and not be logged as a failed read.
  service.script("GET", "/v1/user/subscription", {503, ""});
  ElevenLabsAccount cancelled{ScribeClient(
      service.base(), APIKey::parse(service.key()), test::loopbackTransport(), ScribeClient::retryPolicy,
      Sleeper([](std::chrono::nanoseconds, std::stop_token) { throw CancellationError(); }))};
  TranscriptionState state;
  state.balance = older;
  EXPECT_THROW(cancelled.readBalance(state, now), CancellationError);
  EXPECT_EQ(state.balance, older);
}

TEST_F(ElevenLabsAccountTest, ADeletedTranscriptIsLoggedAndLeavesNothingToDo) {
  service.storeTranscript("tr_1");
  // An empty result means that there is no failure to report and nothing to queue.
  EXPECT_EQ(account.deleteTranscript("tr_1", "rec-1"), std::nullopt);
  EXPECT_TRUE(service.storedTranscripts().empty());
  EXPECT_TRUE(logs.has("rec-1: transcript deleted from ElevenLabs"));
}

// The transcript was never stored here. Its absence is what the deletion was meant to achieve, so
// reporting a failure would only keep a pointless entry in the queue.
TEST_F(ElevenLabsAccountTest, ATranscriptTheServiceNoLongerHasCountsAsDeleted) {
  EXPECT_EQ(account.deleteTranscript("tr_gone", "rec-1"), std::nullopt);
  EXPECT_TRUE(logs.has("rec-1: transcript no longer at ElevenLabs"));
}

// The user asked for remote deletion for privacy: a failed one is not only
// logged but reported, kept in the state file and tried again on a later run.
TEST_F(ElevenLabsAccountTest, AFailedDeletionIsReportedKeptAndRetriedOnALaterRun) {
  test::TempDir dir;
  const StateStore store(dir / "state.json");
  service.storeTranscript("tr_1");
  // One deletion makes three attempts, so three scripted failures are needed to make it fail. With
  // fewer, a later attempt would succeed.
  service.script("DELETE", deletePath + "tr_1", {500, "", {{"x-request-id", "req_d"}}}, 3);

  const auto failure = account.deleteTranscript("tr_1", "rec-1");

  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure,
            (RunFailure{"rec-1", "cannot delete the transcript from ElevenLabs: ElevenLabs returned HTTP "
                                 "500 (request id req_d)"}));
  EXPECT_TRUE(
      logs.has("rec-1: cannot delete the transcript from ElevenLabs (status 500, code http_500, request id "
               "req_d)"));
  auto state = store.load();
  // The same deletion is queued twice on purpose: the queue must hold it once, or a later run
  // would try it twice.
  state.transcription.queueRemoteDeletion({"rec-1", "tr_1"});
  state.transcription.queueRemoteDeletion({"rec-1", "tr_1"});
  store.save(state);

  // The next run: the service fails once more, then accepts.
  service.script("DELETE", deletePath + "tr_1", {503, ""}, 3);
  // The state is loaded from disk again, which shows that the pending deletion outlives the run
  // that queued it.
  auto next = store.load().transcription;
  ASSERT_EQ(next.pendingRemoteDeletions, (std::vector<RemoteDeletion>{{"rec-1", "tr_1"}}));
  const auto again = account.retryPendingDeletions(next);
  EXPECT_EQ(again.deleted, 0u);
  ASSERT_EQ(again.failures.size(), 1u);
  EXPECT_EQ(again.failures[0].id, "rec-1");
  EXPECT_EQ(next.pendingRemoteDeletions.size(), 1u);

  const auto last = account.retryPendingDeletions(next);
  EXPECT_EQ(last, (RemoteDeletionReport{1, {}}));
  EXPECT_TRUE(next.pendingRemoteDeletions.empty());
  EXPECT_TRUE(service.storedTranscripts().empty());
  // Three attempts in the first run, three in the failed retry and one that succeeds make seven.
  EXPECT_EQ(service.requests("DELETE", deletePath + "tr_1").size(), 7u);
}

TEST_F(ElevenLabsAccountTest, AQueuedIdentifierThatCanNeverBeSentIsDroppedAndReported) {
  TranscriptionState state;
  // The first identifier cannot be part of a request, so no later run could succeed with it, and
  // keeping it would repeat the failure for ever. It is dropped but still reported, and the entry
  // behind it is handled as usual.
  state.pendingRemoteDeletions = {{"rec-1", "../etc"}, {"rec-2", "tr_2"}};
  service.storeTranscript("tr_2");

  const auto report = account.retryPendingDeletions(state);

  EXPECT_EQ(report.deleted, 1u);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].id, "rec-1");
  EXPECT_TRUE(state.pendingRemoteDeletions.empty());
  EXPECT_TRUE(
      logs.has("rec-1: cannot delete the transcript from ElevenLabs (status -, code unexpected_response, "
               "request id -)"));
}

TEST_F(ElevenLabsAccountTest, AStoppedRunKeepsTheQueueAsItWas) {
  TranscriptionState state;
  state.pendingRemoteDeletions = {{"rec-1", "tr_1"}};
  std::stop_source stop;
  // The stop is requested before the call, so the queue must come back untouched, with no request
  // sent and no failure reported.
  stop.request_stop();
  EXPECT_EQ(account.retryPendingDeletions(state, stop.get_token()), RemoteDeletionReport{});
  EXPECT_EQ(state.pendingRemoteDeletions.size(), 1u);
  EXPECT_TRUE(service.requests().empty());
}

} // namespace
} // namespace velmora
