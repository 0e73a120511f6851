/*
 * Runs whole transcription passes against scripted engines and checks when a pass pauses, what the
 * pause stores and what lifts it. A test puts recordings in the archive, seeds the stored
 * TranscriptionState, runs a pass at the fixture's clock, then compares the report, the stored
 * state, the log and the number of uploads. State and archive carry over between runs within a
 * test, so the order of cases and the resets between them matter. The ElevenLabs tests add an
 * account whose balance is read from a fake service.
 */
#include "core/transcribe/TranscribePass.h"

#include "PassFixture.h"
#include "core/http/CurlTransport.h"

#include "support/FakeElevenLabs.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::answer;
using test::at;
using test::failure;
using test::ScriptedEngine;

constexpr std::chrono::minutes minutes(std::int64_t count) { return std::chrono::minutes(count); }

class TranscribePausesTest : public test::PassFixture {
protected:
  std::shared_ptr<ScriptedEngine> openAI = std::make_shared<ScriptedEngine>(ModelProvider::openai);

  TranscribePassReport run(const TranscribePassOptions& options = {}) const {
    return pass(openAI).run(options, clock);
  }
  // The wait before the next probe is counted from lastProbe, so a test decides whether a probe is
  // due by how far back it lies.
  void pausedForQuota(Timestamp lastProbe) const {
    setState([&](TranscriptionState& state) { state.pause(Pause::quota, lastProbe); });
  }
};

TEST_F(TranscribePausesTest, AQuotaOrKeyAnswerOfAHostedServicePausesTranscriptionWithoutARecord) {
  struct Case {
    ErrorClass errorClass;
    Pause pause;
    std::string summary;
    std::string incomplete;
  };
  for (const auto& c : {Case{ErrorClass::quota, Pause::quota, "; paused: OpenAI balance used up",
                             "paused, the OpenAI balance is used up"},
                        Case{ErrorClass::key, Pause::key, "; paused: API key rejected",
                             "paused, OpenAI rejected the API key"}}) {
    SCOPED_TRACE(c.incomplete);
    emptyArchive();
    // The quota pause stored by the first case would otherwise hold back the upload of the second.
    setState([](TranscriptionState& state) { state.resume(); });
    put("a", 1);
    put("b", 2);
    // A fresh engine starts its count of calls at zero, so the check below sees this case alone.
    openAI = std::make_shared<ScriptedEngine>(ModelProvider::openai);
    openAI->thenFail(failure(c.errorClass, "refused", 402));

    const auto report = run();

    EXPECT_EQ(openAI->calls(), 1u) << "the rest wait";
    EXPECT_EQ(report.paused, c.pause);
    EXPECT_EQ(report.waiting, 2);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(manifest("a").transcriptionError, std::nullopt);
    EXPECT_EQ(report.summaryLine(), "Transcription: 0 new, 0 up to date, 2 waiting, 0 failed" + c.summary);
    EXPECT_EQ(report.incomplete(), c.incomplete);
    const auto stored = state();
    EXPECT_EQ(stored.paused, c.pause);
    EXPECT_EQ(stored.pausedAt, now);
    // The refused upload itself counts as the quota pause's first probe, so the next one is due
    // six hours from now. A key pause stores no probe time, since it tries no uploads.
    EXPECT_EQ(stored.lastProbeAt, c.pause == Pause::quota ? std::optional(now) : std::nullopt);
  }
}

TEST_F(TranscribePausesTest, TheEngineOnThisMachineNeverPauses) {
  put("a", 1);
  const auto local = std::make_shared<ScriptedEngine>();
  local->thenFail(failure(ErrorClass::quota, "quota"));

  const auto report = pass(local).run({}, clock);

  EXPECT_EQ(report.paused, std::nullopt);
  EXPECT_EQ(state().paused, std::nullopt);
  // The same error class from an engine built without a provider ends as an ordinary failure, kept
  // in the manifest as transient.
  EXPECT_EQ(manifest("a").transcriptionError->failureClass, FailureClass::transient);
  EXPECT_EQ(report.failures.size(), 1u);
}

TEST_F(TranscribePausesTest, AKeyPauseUploadsNothingAndARetryLeavesIt) {
  put("a", 1);
  setState([&](TranscriptionState& state) { state.pause(Pause::key, at(1)); });

  // The key pause meets a plain pass and then a retry; a retry lifts a quota pause but not this
  // one.
  for (const bool retry : {false, true}) {
    const auto report = run({.retryFailed = retry});
    EXPECT_EQ(report.paused, Pause::key);
    EXPECT_EQ(openAI->calls(), 0u);
  }
  EXPECT_EQ(log.starting("transcription paused: the API key was rejected").size(), 2u);
  EXPECT_EQ(state().paused, Pause::key);
}

TEST_F(TranscribePausesTest, AQuotaPauseTriesOneUploadOnlyOnceEverySixHours) {
  put("a", 1);
  struct Case {
    std::chrono::nanoseconds sinceLastProbe;
    bool probes;
  };
  // The cases must run in this order: the first uploads nothing, which leaves the recording
  // pending and the call count at zero for the second. At exactly six hours the probe is due, at 5
  // h 59 min it is not.
  for (const auto& c : {Case{std::chrono::hours(6) - minutes(1), false}, Case{std::chrono::hours(6), true}}) {
    pausedForQuota(now - c.sinceLastProbe);
    test::LogCapture caseLog;

    const auto report = run();

    EXPECT_EQ(openAI->calls(), c.probes ? 1u : 0u);
    EXPECT_EQ(caseLog.has("transcription paused: the openai balance is used up"), !c.probes);
    EXPECT_EQ(caseLog.has("paused for quota; trying one upload in case the estimate is wrong"), c.probes);
    EXPECT_EQ(report.paused, c.probes ? std::nullopt : std::optional(Pause::quota));
    EXPECT_EQ(caseLog.has("upload succeeded; transcription resumed"), c.probes);
  }
  EXPECT_EQ(state().paused, std::nullopt);
}

TEST_F(TranscribePausesTest, AQuotaPauseWithNothingPendingDoesNothing) {
  // Seven hours is past the six-hour wait, so a probe would be due; only the lack of a recording
  // to upload prevents it.
  const auto lastProbe = now - std::chrono::hours(7);
  pausedForQuota(lastProbe);
  test::LogCapture quiet;

  run();

  EXPECT_EQ(state().lastProbeAt, lastProbe);
  EXPECT_TRUE(quiet.lines().empty()) << quiet.messages().front();
}

TEST_F(TranscribePausesTest, AFailedProbeIsRecordedAndEndsThePass) {
  put("a", 1);
  put("b", 2);
  pausedForQuota(now - std::chrono::hours(7));
  openAI->thenFail(failure(ErrorClass::transient, "http_500", 500));

  const auto report = run();

  EXPECT_EQ(openAI->calls(), 1u);
  // Unlike a quota refusal, a transient failure of the probe counts as an attempt of its
  // recording.
  EXPECT_EQ(manifest("a").transcriptionError->attempts, 1u);
  EXPECT_TRUE(log.has("the probe upload failed; still paused for quota"));
  EXPECT_EQ(report.paused, Pause::quota);
  EXPECT_EQ(state().paused, Pause::quota);
  // The probe time moves forward though the upload failed, which puts off the next try by another
  // six hours.
  EXPECT_EQ(state().lastProbeAt, now) << "the pass's start";
}

TEST_F(TranscribePausesTest, AfterASuccessfulProbeAFailureIsRecordedAndThePassGoesOn) {
  put("a", 1);
  put("b", 2);
  put("c", 3);
  pausedForQuota(now - std::chrono::hours(7));
  // Answers are used in order: a gets the success that lifts the pause, b the failure. The script
  // is then empty and the engine still succeeds for c, which makes three calls and two
  // transcripts.
  openAI->then([] { return answer(); });
  openAI->thenFail(failure(ErrorClass::transient, "http_500", 500));

  const auto report = run();

  EXPECT_EQ(openAI->calls(), 3u);
  EXPECT_EQ(report.transcribed, 2);
  EXPECT_EQ(manifest("b").transcriptionError->attempts, 1u);
  EXPECT_EQ(report.paused, std::nullopt);
  EXPECT_EQ(state().paused, std::nullopt);
}

TEST_F(TranscribePausesTest, ARetryLiftsAQuotaPause) {
  put("a", 1);
  // A probe made just now rules out another for six hours, so the upload below can only come from
  // the retry.
  pausedForQuota(now);

  const auto report = run({.retryFailed = true});

  EXPECT_TRUE(log.has("retry requested; clearing the quota pause"));
  EXPECT_EQ(report.transcribed, 1);
  EXPECT_EQ(state().paused, std::nullopt);
}

// With ElevenLabs the balance decides; the service is the fake one on the loopback.
class ElevenLabsBalanceTest : public TranscribePausesTest {
protected:
  test::FakeElevenLabs service;
  std::shared_ptr<ScriptedEngine> elevenLabs = std::make_shared<ScriptedEngine>(ModelProvider::elevenlabs);

  // No usage known: a minute costs the fixed rate of credits.
  void creditsLeft(double credits) {
    service.setSubscription(R"({"tier":"creator","status":"active","character_count":0,"character_limit":)" +
                            std::to_string(static_cast<std::int64_t>(credits)) + "}");
  }
  // Hides the run of the base class. Account and client are built anew for each pass and talk real
  // HTTP to the loopback; failed requests are repeated without a delay.
  TranscribePassReport run() const {
    return pass(elevenLabs,
                ElevenLabsAccount(ScribeClient(
                    service.base(), APIKey::parse(service.key()),
                    std::make_shared<CurlTransport>(std::chrono::seconds(10), std::chrono::seconds(30)),
                    RetryPolicy::immediate, Sleeper::none())))
        .run({}, clock);
  }
  std::size_t balanceReads() const { return service.requests("GET", "/v1/user/subscription").size(); }
};

TEST_F(ElevenLabsBalanceTest, AQuotaPauseResumesWhenTheBalanceCoversTheShortestRecording) {
  // 520 credits at 16.7 a minute: a little over 31 minutes.
  creditsLeft(520);
  struct Case {
    std::int64_t minutes;
    bool resumes;
  };
  // 30 minutes cost 501 credits and fit into 520; 32 minutes cost 534.4 and do not.
  for (const auto& c : {Case{30, true}, Case{32, false}}) {
    SCOPED_TRACE(c.minutes);
    emptyArchive();
    // The long recording would cost 1503 credits, so a check against it instead of the shortest
    // would fail in both cases.
    put("long", 1, 90 * 60'000);
    put("short", 2, static_cast<std::uint64_t>(c.minutes) * 60'000);
    // Ten minutes since the last probe is too soon for another, which leaves the balance as the
    // only way to resume.
    pausedForQuota(now - minutes(10));
    const auto reads = balanceReads();
    test::LogCapture caseLog;

    const auto report = run();

    EXPECT_EQ(caseLog.has("balance covers the next recording; resuming transcription"), c.resumes);
    EXPECT_EQ(report.transcribed, c.resumes ? 2 : 0);
    ASSERT_TRUE(report.balance);
    EXPECT_NEAR(report.balance->hours, 520 / 16.7 / 60, 1e-9);
    EXPECT_EQ(balanceReads(), reads + 1) << "no second reading after a pass that began paused";
  }
}

TEST_F(ElevenLabsBalanceTest, AfterAPassWithoutUploadsOnlyAStaleBalanceIsReadAgain) {
  creditsLeft(100'000);
  struct Case {
    std::chrono::hours age;
    std::size_t reads;
  };
  for (const auto& c : {Case{std::chrono::hours(2), 0}, Case{std::chrono::hours(7), 1}}) {
    setState([&](TranscriptionState& state) { state.balance = BalanceSnapshot{5, now - c.age}; });
    const auto reads = balanceReads();
    run();
    EXPECT_EQ(balanceReads(), reads + c.reads) << c.age.count();
  }
  put("a", 1);
  const auto reads = balanceReads();
  run();
  EXPECT_EQ(balanceReads(), reads + 1) << "an upload spends credits";
  EXPECT_EQ(state().balance->checkedAt, now);
}

// The user asked for the service's copy to go: one that stays there is
// told in the pass's report, the first time and on each retry, and the
// recording still counts as transcribed.
TEST_F(ElevenLabsBalanceTest, ATranscriptThatCannotBeDeletedAtTheServiceIsReported) {
  creditsLeft(100'000);
  put("a", 1);
  elevenLabs->then([] {
    auto raw = test::answer();
    // Position 1 lies just after the opening brace of the JSON body; the trailing comma joins the
    // new member to those that follow.
    raw.body.insert(1, R"("transcription_id":"tr_1",)");
    return raw;
  });
  // Down for every try of both runs, the client's own retries included.
  service.script("DELETE", "/v1/speech-to-text/transcripts/tr_1", {500, "down"}, 100);

  const auto first = run();
  EXPECT_EQ(first.transcribed, 1);
  EXPECT_TRUE(first.failedIDs.empty());
  ASSERT_EQ(first.failures.size(), 1u);
  EXPECT_EQ(first.failures[0].id, "a");
  EXPECT_NE(first.failures[0].error.find("cannot delete the transcript from ElevenLabs"), std::string::npos)
      << first.failures[0].error;

  const auto retried = run();
  ASSERT_EQ(retried.failures.size(), 1u) << "the queued deletion failed again";
  EXPECT_EQ(retried.failures[0].id, "a");
  // A repeated failure keeps the one queued entry and adds no second.
  EXPECT_EQ(state().pendingRemoteDeletions.size(), 1u);
}

} // namespace
} // namespace velmora
