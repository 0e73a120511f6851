/*
 * Runs transcription passes against a scripted engine and checks how recordings that failed, or
 * already have a transcript, are taken up again. Each test puts recordings into the fixture's
 * archive, changes their manifests or the stored state, runs a pass and reads manifests, state and
 * log back. Two routes are covered: run with retryFailed clears failure records, and retranscribe
 * stores the chosen IDs in a queue that a later run can finish. The order of calls matters, since
 * several tests need a first run to make the transcripts current.
 */
#include "core/transcribe/TranscribePass.h"

#include "PassFixture.h"
#include "core/transcribe/SpeakerNames.h"
#include "core/transcribe/TranscribeError.h"

#include "support/ThrownBy.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::answer;
using test::at;
using test::failure;
using test::ScriptedEngine;

class TranscribeRetryTest : public test::PassFixture {
protected:
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>(ModelProvider::openai);

  // A record without a time for the next try, so the recording counts as given up. It carries the
  // hash of the audio in the manifest, so put must have created the recording first.
  TranscriptionErrorEntry finalRecord(const std::string& id) const {
    return {FailureClass::rejected, "http_400", 400, 1, at(1), std::nullopt, manifest(id).audio->sha256};
  }
  TranscribePassReport retranscribe(const std::vector<std::string>& ids) const {
    return pass(engine).retranscribe(ids, clock);
  }
};

TEST_F(TranscribeRetryTest, ARetryClearsTheFailureRecordsAndTriesThoseRecordingsNow) {
  put("given-up", 1);
  put("waiting", 2);
  change("given-up", [&](Manifest& m) { m.transcriptionError = finalRecord("given-up"); });
  change("waiting", [&](Manifest& m) {
    // The next try lies an hour ahead, so the plain run below reports given-up as failed but not
    // this one.
    m.transcriptionError = TranscriptionErrorEntry{FailureClass::transient,     "http_500",     500, 1, at(1),
                                                   now + std::chrono::hours(1), m.audio->sha256};
  });
  EXPECT_EQ(pass(engine).run({}, clock).failedIDs, std::vector<std::string>{"given-up"});

  const auto report = pass(engine).run({.retryFailed = true}, clock);

  EXPECT_EQ(report.transcribed, 2);
  EXPECT_TRUE(log.has("given-up: failure record cleared"));
  EXPECT_TRUE(log.has("waiting: failure record cleared"));
  EXPECT_EQ(manifest("given-up").transcriptionError, std::nullopt);
}

TEST_F(TranscribeRetryTest, ChosenRecordingsMustExistAndHaveAudioBeforeAnythingIsQueued) {
  put("known", 1);
  put("silent", 2);
  std::filesystem::remove(folder("silent") / "audio.ogg");
  struct Case {
    std::vector<std::string> ids;
    std::string text;
  };
  // The unknown IDs b and a are reported sorted, as "a, b". With b unknown and silent lacking
  // audio, the error speaks of b alone: existence is checked before audio.
  for (const auto& c : {Case{{}, "no recording chosen to transcribe again"},
                        Case{{"b", "known", "a"}, "no recording with ID a, b in the archive"},
                        Case{{"b", "silent"}, "no recording with ID b in the archive"},
                        Case{{"silent", "known"}, "no audio on disk for recording silent"}}) {
    const auto error = test::thrownBy<TranscribeError>([&] { retranscribe(c.ids); });
    EXPECT_EQ(error.description(), c.text);
  }
  // Nothing else in this test stores state, so a missing file shows that a refused request left no
  // part of its list behind.
  EXPECT_FALSE(std::filesystem::exists(store.url())) << "nothing was queued";
  EXPECT_EQ(engine->calls(), 0u);
}

TEST_F(TranscribeRetryTest, TranscribingAgainGoesThroughTheQueueUntilEachIsDone) {
  put("a", 1);
  put("b", 2);
  pass(engine).run({}, clock);
  // b is queued beforehand, so the request below names it a second time and must not double it.
  setState([](TranscriptionState& state) { state.retranscribe = {"b"}; });
  bool stopping = false;
  // The stop is raised from inside the engine's answer, while the first recording is under way:
  // that one is still finished, and the next is not begun.
  engine->then([&] {
    stopping = true;
    return answer("again");
  });
  auto stoppable = pass(engine);
  stoppable.stop = StopRequest([&] { return stopping; });

  const auto stopped = stoppable.retranscribe({"a", "b", "a"}, clock);

  // The log gives the request as it was made, with both a's; the queue does not.
  EXPECT_TRUE(log.has("queued to transcribe again: a, b, a"));
  EXPECT_EQ(stopped.transcribed, 1) << "the stop came after the first";
  EXPECT_EQ(state().retranscribe, std::vector<std::string>{"b"}) << "queued once, and still waiting";

  // Any later pass takes what is still queued, although its transcript is current.
  const auto later = pass(engine).run({}, clock);
  EXPECT_EQ(later.transcribed, 1);
  // Two calls come from the first run, one from the stopped pass and one from the later pass. A
  // second round for the repeated a would make five.
  EXPECT_EQ(engine->calls(), 4u);
  EXPECT_TRUE(state().retranscribe.empty());
}

TEST_F(TranscribeRetryTest, TranscribingAgainARecordingGivenUpForGoodTriesItAfresh) {
  put("a", 1);
  change("a", [&](Manifest& m) { m.transcriptionError = finalRecord("a"); });

  const auto report = retranscribe({"a"});

  EXPECT_EQ(report.transcribed, 1);
  EXPECT_EQ(manifest("a").transcriptionError, std::nullopt);
  EXPECT_TRUE(state().retranscribe.empty()) << "not left in the queue for ever";
}

TEST_F(TranscribeRetryTest, QueuedRecordingsWithoutFolderOrAudioLeaveTheQueue) {
  put("kept", 1);
  put("silent", 2);
  pass(engine).run({}, clock);
  std::filesystem::remove(folder("silent") / "audio.ogg");
  setState([](TranscriptionState& state) { state.retranscribe = {"gone", "silent", "kept"}; });

  const auto dry = pass(engine).run({.dryRun = true}, clock);
  EXPECT_EQ(state().retranscribe, (std::vector<std::string>{"gone", "silent", "kept"}))
      << "a dry run stores nothing";
  // Of the three queued, just kept has both a folder and audio.
  EXPECT_EQ(dry.waiting, 1);

  pass(engine).run({}, clock);
  EXPECT_TRUE(log.has("gone: left the queue, not in the archive"));
  EXPECT_TRUE(log.has("silent: left the queue, no audio on disk"));
  EXPECT_TRUE(state().retranscribe.empty()) << "kept was transcribed again";
}

// What others write to state.json while a pass runs stays: the pass stores
// only what it changed itself.
TEST_F(TranscribeRetryTest, WhatChangesInTheStateFileDuringAPassSurvivesIt) {
  put("a", 1);
  put("b", 2);
  pass(engine).run({}, clock);
  // Paused for quota long ago: the pass probes and so moves the probe time.
  setState([&](TranscriptionState& state) {
    state.pause(Pause::quota, now - std::chrono::hours(7));
    state.retranscribe = {"a", "b"};
  });
  // The probe fails while a new key ends the pause and "b" is taken out of
  // the queue and "c" put in.
  engine = std::make_shared<ScriptedEngine>(ModelProvider::openai);
  // The state is changed from inside the engine's call, after the pass has decided to probe and
  // before it stores its own result.
  engine->then([this]() -> RawTranscript {
    setState([](TranscriptionState& state) {
      state.resume();
      state.retranscribe = {"a", "c"};
      state.queueRemoteDeletion({"b", "tr-1"});
    });
    throw failure(ErrorClass::transient, "http_500", 500);
  });

  pass(engine).run({}, clock);

  const auto after = state();
  // The message follows the pause the pass began with, although the file no longer holds one.
  EXPECT_TRUE(log.has("the probe upload failed; still paused for quota"));
  EXPECT_EQ(after.paused, std::nullopt) << "the new key's resume stays";
  EXPECT_EQ(after.lastProbeAt, std::nullopt);
  // a stays because its upload failed, b is not put back from the older list, and c is not lost.
  EXPECT_EQ(after.retranscribe, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(after.pendingRemoteDeletions, (std::vector<RemoteDeletion>{{"b", "tr-1"}}));
}

TEST_F(TranscribeRetryTest, ThePassRemembersTheSpeakerNamesItRenderedWith) {
  put("a", 1);
  const auto names = Transcript::Names{{"voice_1", "Anna"}};
  auto named = pass(engine);
  named.settings.speakerNames = names;

  named.run({}, clock);

  EXPECT_EQ(state().speakerNamesSHA256, SpeakerNames::fingerprint(names, archive.root()));
  // Nothing was transcribed before this pass, so there is no transcript to render again, yet the
  // new fingerprint is stored.
  EXPECT_TRUE(
      log.has("speaker names changed: 0 of 0 transcripts rendered again, 0 unreadable, 0 not written"));
}

} // namespace
} // namespace velmora
