/*
 * Runs whole passes over a small archive with a scripted engine and checks what ends up in the
 * manifests, the state, the report and the log. Each test puts recordings in, queues answers or
 * failures on the engine, runs a pass and often runs another to see what the first one left
 * behind. Time comes from the fixture's clock, which tests move through now, so waits and budgets
 * pass without sleeping. Retry behaviour thus rests on the failure entry in the manifest together
 * with that clock.
 */
#include "core/transcribe/TranscribePass.h"

#include "PassFixture.h"
#include "core/transcribe/TranscribeError.h"

#include "support/QuietChange.h"
#include "support/ThrownBy.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::answer;
using test::at;
using test::failure;
using test::ScriptedEngine;

class TranscribePassTest : public test::PassFixture {
protected:
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();

  // Builds a new pass around the current engine for each call, so a later run has to rely on what
  // the earlier one stored. Tests that set progress, stop or cancel keep a pass object of their
  // own.
  TranscribePassReport run(const TranscribePassOptions& options = {}) const {
    return pass(engine).run(options, clock);
  }
  // Asks for both the manifest entry and the Markdown file, so a transcript that got only half way
  // counts as absent.
  bool hasTranscript(const std::string& id) const {
    return manifest(id).transcript && std::filesystem::exists(folder(id) / "transcript.md");
  }
};

TEST_F(TranscribePassTest, TranscribesWhatIsDueOldestFirstAndThenFindsItUpToDate) {
  // Put in against their order in time, so insertion order cannot produce the expected sequence.
  put("later", 2);
  put("earlier", 1);
  std::vector<PassProgress> progress;
  auto transcribing = pass(engine);
  transcribing.progress = ProgressReporter([&](const PassProgress& report) { progress.push_back(report); });

  const auto report = transcribing.run({}, clock);

  EXPECT_EQ(report.transcribed, 2);
  EXPECT_EQ(report.uploads, 2);
  EXPECT_EQ(report.waiting, 0);
  EXPECT_EQ(report.provider, std::nullopt);
  EXPECT_EQ(report.speechModelLoads, true) << "the engine on this machine worked";
  EXPECT_EQ(report.summaryLine(), "Transcription: 2 new, 0 up to date, 0 waiting, 0 failed");
  EXPECT_EQ(report.incomplete(), std::nullopt);
  EXPECT_TRUE(hasTranscript("earlier"));
  EXPECT_TRUE(hasTranscript("later"));
  const auto phase = JobPhase::transcribing;
  // One opening report, then two for each recording: its ID when it starts, and the raised count
  // without an ID when it is done. Two recordings make 1 + 2 × 2 = 5.
  EXPECT_EQ(progress, (std::vector<PassProgress>{{phase, std::nullopt, 0, 2},
                                                 {phase, "earlier", 0, 2},
                                                 {phase, std::nullopt, 1, 2},
                                                 {phase, "later", 1, 2},
                                                 {phase, std::nullopt, 2, 2}}));
  EXPECT_EQ(log.starting("earlier: transcribing").size(), 1u);

  const auto again = run();
  EXPECT_EQ(engine->calls(), 2u);
  EXPECT_EQ(again.summaryLine(), "Transcription: 0 new, 2 up to date, 0 waiting, 0 failed");
  EXPECT_EQ(again.upToDate(), 2);
}

TEST_F(TranscribePassTest, NoUploadStartsOnceTheTimeBudgetIsUsed) {
  struct Case {
    const char* name;
    std::chrono::seconds budget;
    std::size_t uploads;
  };
  for (const auto& c : {Case{"no budget at all", std::chrono::seconds(0), 0},
                        Case{"the first upload uses the budget up", std::chrono::seconds(1200), 1}}) {
    SCOPED_TRACE(c.name);
    emptyArchive();
    put("a", 1);
    put("b", 2);
    engine = std::make_shared<ScriptedEngine>();
    // The upload itself moves the clock on by 1200 seconds. In the second case that is the entire
    // budget, so a is finished and b is not started. With a budget of 0 the engine is never
    // reached and this answer stays unused.
    engine->then([this] {
      now = now + std::chrono::seconds(1200);
      return answer();
    });
    test::LogCapture caseLog;

    const auto report = run({.timeBudget = c.budget});

    EXPECT_EQ(engine->calls(), c.uploads);
    EXPECT_EQ(report.waiting, 2 - static_cast<std::int64_t>(c.uploads)) << "the rest keep waiting";
    EXPECT_EQ(caseLog.starting("time budget used; the remaining recordings wait for the next run").size(),
              1u);
  }
}

TEST_F(TranscribePassTest, AStopLetsTheUploadInHandFinishAndStartsNoOther) {
  put("a", 1);
  put("b", 2);
  bool stopping = false;
  // The stop arrives while a is with the engine. It takes effect before the next upload, so the
  // answer for a is still stored and b keeps waiting.
  engine->then([&] {
    stopping = true;
    return answer();
  });
  auto stoppable = pass(engine);
  stoppable.stop = StopRequest([&] { return stopping; });

  const auto report = stoppable.run({}, clock);

  EXPECT_EQ(report.transcribed, 1);
  EXPECT_EQ(report.waiting, 1);
  EXPECT_TRUE(hasTranscript("a"));
  EXPECT_FALSE(hasTranscript("b"));
  EXPECT_TRUE(log.has("stop requested; the remaining recordings wait for the next run"));
}

TEST_F(TranscribePassTest, ACancelledUploadIsNeitherRecordedNorFollowedByAnother) {
  put("a", 1);
  put("b", 2);
  std::stop_source task;
  // The return type is written out because the body only throws, and void would be deduced
  // otherwise. The cancelled recording gets no failure entry and goes on waiting together with b,
  // hence the 2 waiting in the summary.
  engine->then([&]() -> RawTranscript {
    task.request_stop();
    throw CancellationError();
  });
  auto cancellable = pass(engine);
  cancellable.cancel = task.get_token();

  const auto report = cancellable.run({}, clock);

  EXPECT_TRUE(report.cancelled);
  EXPECT_EQ(engine->calls(), 1u);
  EXPECT_EQ(manifest("a").transcriptionError, std::nullopt);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_TRUE(log.has("a: cancelled; retried next run"));
  EXPECT_EQ(report.summaryLine(), "Transcription: 0 new, 0 up to date, 2 waiting, 0 failed; cancelled");

  // Cancelled before it began: nothing is tried and nothing logged about it.
  test::LogCapture laterLog;
  // A stop token cannot be reset, so the same pass object is cancelled from the outset this time.
  const auto before = cancellable.run({}, clock);
  EXPECT_TRUE(before.cancelled);
  EXPECT_EQ(engine->calls(), 1u);
  EXPECT_TRUE(laterLog.starting("a: ").empty());
}

TEST_F(TranscribePassTest, ChosenIDsMustAllBeInTheArchive) {
  put("x", 1);
  setState([](TranscriptionState& state) { state.retranscribe = {"gone"}; });

  const auto error = test::thrownBy<TranscribeError>([&] {
    run({.ids = std::set<std::string>{"x", "b", "a"}});
  });

  // x is in the archive and is not named. The unknown IDs come out in sorted order, a before b,
  // although they were given the other way round.
  EXPECT_EQ(error.description(), "no recording with ID a, b in the archive");
  EXPECT_EQ(error, TranscribeError::unknownIDs({"a", "b"}));
  EXPECT_EQ(engine->calls(), 0u);
  EXPECT_EQ(state().retranscribe, std::vector<std::string>{"gone"}) << "nothing changed, the queue neither";
}

TEST_F(TranscribePassTest, ADryRunPlansAndChangesNothing) {
  put("a", 1);
  setState([](TranscriptionState& state) { state.retranscribe = {"gone"}; });
  const auto before = manifest("a");

  const auto report = run({.dryRun = true});

  EXPECT_EQ(report.actions,
            (std::vector<TranscribeAction>{{TranscribeAction::Transcribe{"a", false, 60'000}}}));
  // Nothing was sent, so the planned recording still counts as waiting.
  EXPECT_EQ(report.waiting, 1);
  EXPECT_EQ(engine->calls(), 0u);
  EXPECT_EQ(manifest("a"), before);
  EXPECT_EQ(state().retranscribe, std::vector<std::string>{"gone"});
}

TEST_F(TranscribePassTest, AMissingOrBrokenSpeechModelStopsTheLoopWithoutCountingTheUpload) {
  struct Case {
    const char* name;
    SpeechError error;
    std::string line;
    std::string suffix;
  };
  for (const auto& c : {Case{"not downloaded", SpeechError::unavailable(),
                             "a: speech model model-1 not downloaded; the recordings wait",
                             "; the speech model is not downloaded"},
                        Case{"cannot be loaded", SpeechError::cannotLoad(),
                             "a: speech model model-1 cannot be loaded; the recordings wait",
                             "; the speech model cannot be loaded"}}) {
    SCOPED_TRACE(c.name);
    emptyArchive();
    put("a", 1);
    put("b", 2);
    engine = std::make_shared<ScriptedEngine>();
    engine->thenFail(c.error);
    test::LogCapture caseLog;

    const auto report = run();

    // The first failure ends the loop, so b is not tried. The call for a is not counted as an
    // upload and leaves no failure entry, which keeps a missing model from using up the
    // recording's attempts.
    EXPECT_EQ(engine->calls(), 1u);
    EXPECT_EQ(report.uploads, 0);
    EXPECT_EQ(report.engineUnavailable, c.error.kind() == SpeechError::Kind::unavailable);
    // This field has three values: true after the local engine has worked, false when the model
    // cannot be loaded, and empty when it is not downloaded, which says nothing about loading.
    EXPECT_EQ(report.speechModelLoads,
              c.error.kind() == SpeechError::Kind::cannotLoad ? std::optional(false) : std::nullopt);
    EXPECT_EQ(manifest("a").transcriptionError, std::nullopt);
    EXPECT_TRUE(caseLog.has(c.line));
    EXPECT_EQ(report.summaryLine(), "Transcription: 0 new, 0 up to date, 2 waiting, 0 failed" + c.suffix);
  }
}

// Failure records.

TEST_F(TranscribePassTest, EachFailureCountsAnAttemptAndWaitsLongerUntilTheRecordingIsGivenUp) {
  using Seconds = std::optional<std::int64_t>;
  struct Case {
    const char* name;
    std::vector<SpeechError> failures;
    std::vector<std::uint32_t> attempts;
    // The wait after each failure; none when it was final.
    std::vector<Seconds> waits;
  };
  const auto transient = failure(ErrorClass::transient, "http_500", 500);
  const auto network = failure(ErrorClass::transient, "network_error");
  // Three http_500 failures count 1, 2, 3 with waits of 900 and 3600 seconds, and the third is
  // final. A rejection is final on its first attempt. A network_error is transient as well, but
  // its count stays at 0, so the wait neither grows nor ends.
  for (const auto& c : {
           Case{"three transient failures",
                {transient, transient, transient},
                {1, 2, 3},
                {900, 3600, Seconds()}},
           Case{"a rejection is final at once",
                {failure(ErrorClass::rejected, "http_400", 400)},
                {1},
                {Seconds()}},
           Case{
               "a network failure costs no attempt", {network, network, network}, {0, 0, 0}, {900, 900, 900}},
       }) {
    SCOPED_TRACE(c.name);
    emptyArchive();
    put("a", 1);
    engine = std::make_shared<ScriptedEngine>();
    for (std::size_t step = 0; step < c.failures.size(); ++step) {
      engine->thenFail(c.failures[step]);
      // Kept for the comparisons below, because now is moved at the end of each step.
      const auto failedAt = now;
      const auto report = run();
      const auto record = manifest("a").transcriptionError;
      ASSERT_TRUE(record);
      EXPECT_EQ(record->attempts, c.attempts[step]);
      EXPECT_EQ(record->lastAttemptAt, failedAt);
      const bool final = !c.waits[step];
      EXPECT_EQ(record->nextAttemptAt,
                final ? std::nullopt : std::optional(failedAt + std::chrono::seconds(*c.waits[step])));
      EXPECT_EQ(record->audioSHA256, manifest("a").audio->sha256);
      // failures lists what went wrong in this run, final or not. failedIDs takes the recording
      // only once no further attempt is planned; until then it counts as waiting.
      EXPECT_EQ(report.failures, (std::vector<RunFailure>{{"a", c.failures[step].description()}}));
      EXPECT_EQ(report.failedIDs, final ? std::vector<std::string>(1, "a") : std::vector<std::string>());
      EXPECT_EQ(report.waiting, final ? 0 : 1);
      // Moves the clock to exactly the planned moment. The next step relies on the recording being
      // due at that moment and not just after it.
      if (record->nextAttemptAt) now = *record->nextAttemptAt;
    }
  }
}

// Audio written to while it was sent is on its way to another version: no
// failure is recorded, however often it happens, and the next run sends it.
TEST_F(TranscribePassTest, AudioThatChangedWhileItWasSentCostsNoAttempt) {
  put("a", 1);
  // Four changes are more than the three attempts after which a transient failure is final, so
  // counting them would show. The clock stands still between the runs, so a recorded wait would
  // show too.
  for (int change = 0; change < 4; ++change) engine->thenFail(SpeechError::audioChanged());
  for (int pass = 0; pass < 4; ++pass) {
    const auto report = run();
    EXPECT_FALSE(manifest("a").transcriptionError);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_TRUE(report.failedIDs.empty());
  }
  // The queued failures are used up, so the engine answers normally on this fifth call.
  run();
  EXPECT_TRUE(manifest("a").transcript);
  EXPECT_EQ(engine->calls(), 5u);
}

TEST_F(TranscribePassTest, FailuresOfOtherAudioDoNotCountButThoseOfUnknownAudioDo) {
  put("replaced", 1);
  put("unknown", 2);
  // Two attempts are already spent, so one more that counts on top of them is the last.
  const auto record = [](std::optional<std::string> audio) {
    return TranscriptionErrorEntry{FailureClass::transient, "http_500", 500, 2, at(1), at(2),
                                   std::move(audio)};
  };
  // Sixty-four letters have the length of a SHA-256 in hex but do not match the stored audio, so
  // the old attempts are dropped and the new failure is number 1. Without a hash the entry cannot
  // be told to belong to other audio, so its 2 attempts become 3.
  change("replaced", [&](Manifest& m) { m.transcriptionError = record(std::string(64, 'a')); });
  change("unknown", [&](Manifest& m) { m.transcriptionError = record(std::nullopt); });
  engine->thenFail(failure(ErrorClass::transient, "http_500", 500));
  engine->thenFail(failure(ErrorClass::transient, "http_500", 500));

  const auto report = run();

  EXPECT_EQ(manifest("replaced").transcriptionError->attempts, 1u);
  EXPECT_EQ(manifest("replaced").transcriptionError->audioSHA256, manifest("replaced").audio->sha256);
  EXPECT_EQ(manifest("unknown").transcriptionError->attempts, 3u);
  EXPECT_EQ(report.failedIDs, std::vector<std::string>{"unknown"}) << "the third attempt was the last";
}

TEST_F(TranscribePassTest, AFailureIsLoggedWithDashesForWhatIsUnknown) {
  put("a", 1);
  engine->thenFail(failure(ErrorClass::transient, "timeout"));
  run();
  EXPECT_TRUE(log.has("a: transcription failed (class transient, status -, code timeout, request id -)"));
}

TEST(TranscribePassRetryWaitTest, GrowsFourfoldFromFifteenMinutesUpToTenSteps) {
  // The wait is 900 × 4^(attempts - 1) seconds with at most ten fourfold steps. 4 attempts give
  // 900 × 64 = 57,600; 11 give 900 × 1,048,576 = 943,718,400, and four billion give the same, so
  // the power cannot overflow. 0 is treated like 1, which matters because a network failure is
  // recorded with 0 attempts.
  const std::vector<std::pair<std::uint32_t, std::int64_t>> cases{
      {0, 900},    {1, 900},     {2, 3600},         {3, 14'400},
      {4, 57'600}, {6, 921'600}, {11, 943'718'400}, {4'000'000'000u, 943'718'400}};
  for (const auto& [attempts, seconds] : cases)
    EXPECT_EQ(TranscribePass::retryWait(attempts), std::chrono::seconds(seconds)) << attempts;
}

// Speaker samples of transcripts made before samples existed.

TEST_F(TranscribePassTest, TranscriptsWithoutSamplesGetTheirsOnceAndAnUnreadableOneAnEmptyList) {
  put("readable", 1);
  put("broken", 2);
  // An ordinary run first, so that both recordings have transcripts whose entries can then be
  // taken back to the older form.
  run();
  for (const auto& id : {"readable", "broken"})
    change(id, [](Manifest& m) { m.transcript->speakerSamples.reset(); });
  // Made before transcripts were bound by hash: damage cannot be told, and
  // the transcript stays.
  change("broken", [](Manifest& m) { m.transcript->transcriptSHA256.reset(); });
  test::writeFile(folder("broken") / ".transcript.json", "not json");

  run();

  // An empty list is a stored result, unlike the absent one set above, which is what marked the
  // transcript as still needing samples.
  EXPECT_EQ(manifest("readable").transcript->speakerSamples, std::vector<std::string>{})
      << "too short for one";
  EXPECT_EQ(manifest("broken").transcript->speakerSamples, std::vector<std::string>{});
  EXPECT_TRUE(log.has("broken: no speaker samples, the stored response cannot be read"));
  // Both calls belong to the first run: samples are taken from the stored response, and neither
  // recording is uploaded again.
  EXPECT_EQ(engine->calls(), 2u);
}

// A raw transcript damaged or replaced while keeping its times is not the
// one its manifest binds: transcribed again, whatever its time says.
TEST_F(TranscribePassTest, ARawTranscriptChangedUnderItsOldTimesIsTranscribedAgain) {
  // The test needs a change that keeps the file's times to be noticeable in this directory; where
  // it is not, the outcome would say nothing, so the test is skipped.
  if (!test::quietChangesShow(dir.path())) GTEST_SKIP() << test::quietChangesUnseen;
  archive.verifiedFilesRecord = dir / "verified-files";
  put("a", 1);
  run();
  const auto raw = folder("a") / ".transcript.json";
  const auto bound = manifest("a").transcript->transcriptSHA256;
  // The hash is what lets damage be told at all; a transcript without one would be kept, as the
  // test above shows.
  ASSERT_TRUE(bound);
  test::letChangesSettle();
  // A run over the untouched file must not call the engine, so the second call further down can
  // only come from the change.
  run();
  EXPECT_EQ(engine->calls(), 1u);

  // Writes as many spaces as the file had bytes, so the size stays the same along with the times
  // and only the content differs.
  test::changeQuietly(raw, std::string(test::readFile(raw).size(), ' '), test::QuietChange::inPlace);
  run();
  EXPECT_EQ(engine->calls(), 2u);
  // The new raw transcript and the hash in the manifest have to be renewed together, or the next
  // run would find a mismatch again.
  EXPECT_EQ(Digest::sha256HexOfFile(raw), *manifest("a").transcript->transcriptSHA256);
}

} // namespace
} // namespace velmora
