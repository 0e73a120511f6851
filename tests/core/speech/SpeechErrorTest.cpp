/*
 * Checks the step that turns provider errors into the one SpeechError that callers of a speech
 * engine handle. The conversions carry class, code, status, request id and text over into a
 * SpeechFailure, whose predicates tell a lost connection or changed audio from other failures. The
 * engine tests then run real uploads against loopback servers, to show that an engine throws the
 * converted error and lets a cancellation through as it is.
 */
#include "core/speech/SpeechError.h"

#include "core/foundation/CancellationError.h"
#include "core/http/TransportError.h"
#include "core/models/ModelError.h"
#include "core/speech/OpenAITranscriptionEngine.h"
#include "core/speech/ScribeEngine.h"
#include "core/speech/ScribeError.h"

#include "SpeechTestSupport.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>

namespace velmora {
namespace {

TEST(SpeechErrorTest, ProviderErrorsConvertValueForValue) {
  struct Case {
    SpeechError error;
    SpeechFailure failure;
  };
  // The flag of ScribeError::network marks a time-out, so true gives the code timeout. An HTTP
  // error without a provider code gets one from its status, 401 becoming http_401. An empty i/o
  // message keeps the prefix and its trailing space.
  const std::vector<Case> cases{
      {SpeechError::fromScribe(ScribeError::network("timed out", true)),
       {ErrorClass::transient, "timeout", std::nullopt, std::nullopt,
        "network error talking to ElevenLabs: timed out"}},
      {SpeechError::fromScribe(ScribeError::parse("transcript", "invalid JSON", "req_p")),
       {ErrorClass::transient, "unexpected_response", std::nullopt, "req_p",
        "unexpected transcript response from ElevenLabs: invalid JSON (request id req_p)"}},
      {SpeechError::fromScribe(ScribeError::api(402, ErrorClass::quota, "quota_exceeded", "req_q")),
       {ErrorClass::quota, "quota_exceeded", 402, "req_q",
        "ElevenLabs returned HTTP 402 (quota_exceeded) (request id req_q)"}},
      {SpeechError::fromScribe(ScribeError::invalidBaseURL()),
       {ErrorClass::rejected, "invalid_base_url", std::nullopt, std::nullopt, "invalid ElevenLabs base URL"}},
      {SpeechError::fromModel(
           ModelError::answer(ModelProvider::openai, ModelError::AnswerProblem::refused, "r1")),
       {ErrorClass::rejected, "refused", std::nullopt, "r1",
        "unusable answer from OpenAI (refused) (request id r1)"}},
      {SpeechError::fromModel(
           ModelError::api(ModelProvider::openai, 401, ErrorClass::key, std::nullopt, std::nullopt)),
       {ErrorClass::key, "http_401", 401, std::nullopt, "OpenAI returned HTTP 401"}},
      {SpeechError::io(""),
       {ErrorClass::transient, "local_io_error", std::nullopt, std::nullopt, "i/o error: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure.description);
    EXPECT_EQ(c.error.kind(), SpeechError::Kind::failed);
    EXPECT_EQ(c.error.failure(), c.failure);
    EXPECT_EQ(c.error.description(), c.failure.description);
  }
}

TEST(SpeechErrorTest, OnlyANetworkFailureIsATransportFailure) {
  // The flag decides here too: a refused connection counts as a transport failure, a time-out does
  // not.
  EXPECT_TRUE(
      SpeechError::fromScribe(ScribeError::network("refused", false)).failure()->isTransportFailure());
  EXPECT_FALSE(SpeechError::fromScribe(ScribeError::network("slow", true)).failure()->isTransportFailure());
  EXPECT_FALSE(SpeechError::io("x").failure()->isTransportFailure());
}

TEST(SpeechErrorTest, TheModelCasesDifferFromEachOtherAndFromFailures) {
  EXPECT_EQ(SpeechError::unavailable().description(), "the speech model is not downloaded");
  EXPECT_EQ(SpeechError::cannotLoad().description(), "the speech model cannot be loaded");
  EXPECT_NE(SpeechError::unavailable(), SpeechError::cannotLoad());
  // The text is the same on both sides, so equality has to rest on more than the description.
  EXPECT_NE(SpeechError::unavailable(), SpeechError::io("the speech model is not downloaded"));
  const SpeechFailure failure{ErrorClass::transient, "http_500", 500, "a", "x"};
  auto other = failure;
  other.requestID = "b";
  EXPECT_NE(SpeechError::failed(failure), SpeechError::failed(other));
}

// An engine that keeps the interface's defaults.
class BareEngine final : public SpeechEngine {
public:
  RawTranscript transcribe(const std::filesystem::path&, const TranscribeRequest&, const ProgressReporter&,
                           std::stop_token) override {
    return {};
  }
};

TEST(SpeechEngineTest, DefaultsAreNoProviderAndNothingToPrepare) {
  BareEngine engine;
  EXPECT_EQ(engine.hostedProvider(), std::nullopt);
  EXPECT_NO_THROW(engine.prepare("any"));
}

TEST(ScribeEngineTest, UploadsThroughTheClientAndConvertsItsErrors) {
  test::FakeElevenLabs service;
  test::TempDir dir;
  test::RecordedWaits waits;
  test::writeFile(dir / "a.mp3", "ID3 audio");
  ScribeEngine engine(test::scribeClient(service.base(), service.key(), waits));
  EXPECT_EQ(engine.hostedProvider(), ModelProvider::elevenlabs);
  EXPECT_NO_THROW(engine.prepare("scribe_v3"));

  // The file on disk is a.mp3 but the upload calls it audio.mp3: the extension carries over, the
  // local name does not. The expectation has to be in place before the call it checks.
  service.expectUpload({"ID3 audio",
                        "audio.mp3",
                        "audio/mpeg",
                        {{"model_id", "scribe_v3"},
                         {"diarize", "true"},
                         {"timestamps_granularity", "word"},
                         {"tag_audio_events", "false"}}});
  service.setTranscript(R"({"words":[]})");
  const auto raw = engine.transcribe(dir / "a.mp3", {"scribe_v3"}, ProgressReporter::none());
  EXPECT_EQ(raw.body, R"({"words":[]})");
  EXPECT_TRUE(raw.requestID.has_value());

  // The type asked for below is SpeechError, the converted form, and not the client's own
  // ScribeError.
  service.script("POST", "/v1/speech-to-text", {402, R"({"detail":{"code":"insufficient_credits"}})"});
  const auto error = test::thrownBy<SpeechError>(
      [&] { engine.transcribe(dir / "a.mp3", {"scribe_v3"}, ProgressReporter::none()); });
  EXPECT_EQ(error.failure()->errorClass, ErrorClass::quota);
  EXPECT_EQ(error.failure()->code, "insufficient_credits");
  EXPECT_EQ(error.failure()->status, 402);

  // A 503 is transient, so the client waits before another try, and this sleeper throws during
  // that wait. Turned into a SpeechError, the cancellation would look like a failed transcription.
  ScribeEngine cancelled(ScribeClient(
      service.base(), APIKey::parse(service.key()), test::loopbackTransport(), ScribeClient::retryPolicy,
      Sleeper([](std::chrono::nanoseconds, std::stop_token) { throw CancellationError(); })));
  service.script("POST", "/v1/speech-to-text", {503, ""});
  EXPECT_THROW(cancelled.transcribe(dir / "a.mp3", {"scribe_v3"}, ProgressReporter::none()),
               CancellationError);
}

// Audio that another pass writes to while it is sent is a change in
// progress for every hosted engine: never a final failure, and no attempt
// of the recording.
TEST(HostedEnginesTest, AudioWrittenToWhileItIsSentIsAChangeInProgress) {
  test::TempDir dir;
  test::RecordedWaits waits;
  const auto audio = dir / "audio.ogg";
  // Atomic because the handler sets it on a server thread while the test thread resets and reads
  // it.
  std::atomic<bool> written = false;
  test::LoopbackServer service([&](httplib::Server& server) {
    server.Post(
        ".*", [&](const httplib::Request&, httplib::Response& response, const httplib::ContentReader& read) {
          // The first callback accepts the header of a part, the second gets its bytes in chunks.
          // exchange returns the old value, so the file is overwritten on the first chunk alone,
          // while the rest is still on its way.
          read([&](const httplib::MultipartFormData&) { return true; },
               [&](const char*, std::size_t) {
                 if (!written.exchange(true)) test::writeFile(audio, "OggS the next version");
                 return true;
               });
          // The answer has no error status, so the failure expected below has to come from the
          // changed audio.
          response.set_content("{}", "application/json");
        });
  });
  const std::string key = "xi-test-key-0123";
  ScribeEngine scribe(test::scribeClient(service.url(), key, waits));
  OpenAITranscriptionEngine openAI(ModelProvider::openai, service.url(), APIKey::parse(key),
                                   test::loopbackTransport(), OpenAITranscriptionEngine::retryPolicy,
                                   waits.sleeper(), std::chrono::seconds(30), std::int64_t{1} << 30);
  for (SpeechEngine* engine : std::initializer_list<SpeechEngine*>{&scribe, &openAI}) {
    SCOPED_TRACE(rawValue(*engine->hostedProvider()));
    // 16 MiB is far more than a first chunk, so the upload is still running when the file changes.
    // It is written anew for each engine, as the round before left 21 bytes in its place.
    test::writeFile(audio, std::string(16 << 20, 'a'));
    // Without this reset the second engine would send its audio unchanged.
    written = false;
    const auto error = test::thrownBy<SpeechError>(
        [&] { engine->transcribe(audio, {"scribe_v3"}, ProgressReporter::none()); });
    // Ends the test when there is no failure value, since the next lines read through it.
    ASSERT_TRUE(error.failure());
    EXPECT_TRUE(error.failure()->isChangeInProgress());
    EXPECT_EQ(error.failure()->errorClass, ErrorClass::transient);
    // Shows that the overwrite did take place in this round.
    EXPECT_TRUE(written);
  }
}

} // namespace
} // namespace velmora
