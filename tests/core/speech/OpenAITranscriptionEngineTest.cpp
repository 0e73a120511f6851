/*
 * Runs the transcription engine against a local fake of the service and checks both directions:
 * the form that goes out, and the transcript or classified failure that comes back. The fixture
 * owns the fake, a temporary recording and a recorder of retry waits; engine() wires them into a
 * fresh engine, and failureOf() turns a thrown SpeechError into a value to compare. Answers have
 * to be queued before the call that should receive them, and a call that finds none queued gets
 * the default transcript. The fake keeps its uploads for the whole test, so upload counts add up
 * from step to step.
 */
#include "core/speech/OpenAITranscriptionEngine.h"

#include "core/http/HTTP.h"

#include "core/speech/OpenAITranscript.h"
#include "core/speech/SpeechError.h"

#include "SpeechTestSupport.h"
#include "support/FakeOpenAITranscription.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::FakeOpenAITranscription;
using test::thrownBy;
using Fields = FakeOpenAITranscription::Fields;

TEST(OpenAITranscriptionRequestTest, OptionsFollowTheProviderAndModel) {
  const std::vector<std::string> terms{"Velmora", "Plaud"};
  struct Case {
    ModelProvider provider;
    std::string model;
    Fields fields;
  };
  // Provider and model decide together. Key terms go out for OpenRouter alone, although the same
  // terms are passed in each case. The diarized format needs the OpenAI provider and a matching
  // model name, compared without regard to case; a local model with a similar name still gets
  // verbose_json.
  const Case cases[] = {
      {ModelProvider::openrouter,
       "openai/whisper-1",
       {{"response_format", "verbose_json"},
        {"timestamp_granularities[]", "word"},
        {"diarize", "true"},
        {"keyterms[]", "Velmora"},
        {"keyterms[]", "Plaud"}}},
      {ModelProvider::openai,
       "gpt-4o-Transcribe-Diarize",
       {{"response_format", "diarized_json"}, {"chunking_strategy", "auto"}}},
      {ModelProvider::openai,
       "whisper-1",
       {{"response_format", "verbose_json"}, {"timestamp_granularities[]", "word"}}},
      {ModelProvider::local,
       "x-transcribe-diarize",
       {{"response_format", "verbose_json"}, {"timestamp_granularities[]", "word"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OpenAITranscriptionRequest::options(c.provider, c.model, terms).fields(), c.fields) << c.model;

  // The reduced form keeps the response format and the word times, because a transcript without
  // times is of no use to the engine.
  const auto fallback =
      OpenAITranscriptionRequest::options(ModelProvider::openrouter, "m", terms).withoutDiarizeOrKeyterms();
  EXPECT_EQ(fallback, (OpenAITranscriptionRequest{"verbose_json", true, false, false, {}}));
}

class OpenAITranscriptionEngineTest : public ::testing::Test {
protected:
  // Members are built in this order, and audio takes its path from dir, so dir has to stay above
  // it.
  FakeOpenAITranscription service;
  test::TempDir dir;
  test::RecordedWaits waits;
  std::filesystem::path audio = dir / "Audio.MP3";
  // Bytes that would break a text-minded encoder: NUL, CR LF and a boundary-like line.
  std::string audioBytes = std::string("ID3\0\x01\r\n--velmora-\r\n\xff\xfb", 20) + std::string(50'000, 'a');

  void SetUp() override { test::writeFile(audio, audioBytes); }

  // An empty base stands for the fake's own address. Tests of bad or closed addresses therefore
  // have to pass a non-empty base.
  OpenAITranscriptionEngine
  engine(ModelProvider provider = ModelProvider::openai, std::string base = "",
         std::int64_t maxUploadBytes = OpenAITranscriptionEngine::defaultMaxUploadBytes) {
    // The production retry policy is used with a sleeper that records, so tests can check the
    // length of the waits as well as the number of attempts.
    return OpenAITranscriptionEngine(provider, base.empty() ? service.base() : base,
                                     APIKey::parse(service.key()), test::loopbackTransport(),
                                     OpenAITranscriptionEngine::retryPolicy, waits.sleeper(),
                                     std::chrono::seconds(30), maxUploadBytes);
  }

  // An error that carries no failure gives a default SpeechFailure, so the caller's comparison
  // fails with both values printed instead of ending in a bad optional access.
  SpeechFailure failureOf(OpenAITranscriptionEngine engine,
                          const TranscribeRequest& request = {"whisper-1"}) {
    const auto error =
        thrownBy<SpeechError>([&] { engine.transcribe(audio, request, ProgressReporter::none()); });
    return error.failure().value_or(SpeechFailure{});
  }
};

TEST_F(OpenAITranscriptionEngineTest, TheUploadCarriesFileModelOptionsAndLanguageInOrder) {
  struct Case {
    std::string name;
    ModelProvider provider;
    TranscribeRequest request;
    Fields fields;
  };
  // The language comes last, after the options, and is reduced to two letters: "ces" goes out as
  // "cs", while "haw" has no such code and its field is dropped. The speaker library flag set in
  // the first case adds no field here.
  const Case cases[] = {
      {"openrouter with key terms and a language",
       ModelProvider::openrouter,
       {"openai/whisper-1", "cs", {"Velmora", "Plaud Note"}, true},
       {{"model", "openai/whisper-1"},
        {"response_format", "verbose_json"},
        {"timestamp_granularities[]", "word"},
        {"diarize", "true"},
        {"keyterms[]", "Velmora"},
        {"keyterms[]", "Plaud Note"},
        {"language", "cs"}}},
      {"openai never gets key terms; a three-letter language is sent as two",
       ModelProvider::openai,
       {"whisper-1", "ces", {"Velmora"}, false},
       {{"model", "whisper-1"},
        {"response_format", "verbose_json"},
        {"timestamp_granularities[]", "word"},
        {"language", "cs"}}},
      {"a language without a two-letter code is detected",
       ModelProvider::openai,
       {"whisper-1", "haw", {}, false},
       {{"model", "whisper-1"}, {"response_format", "verbose_json"}, {"timestamp_granularities[]", "word"}}},
      {"no language",
       ModelProvider::openai,
       {"gpt-4o-transcribe-diarize", std::nullopt, {}, false},
       {{"model", "gpt-4o-transcribe-diarize"},
        {"response_format", "diarized_json"},
        {"chunking_strategy", "auto"}}},
  };
  for (const auto& c : cases) {
    // The cases share one fake, so the count is taken before the call and compared with the count
    // after it.
    const auto before = service.uploads().size();
    const auto raw = engine(c.provider).transcribe(audio, c.request, ProgressReporter::none());
    const auto uploads = service.uploads();
    ASSERT_EQ(uploads.size(), before + 1) << c.name;
    const auto& upload = uploads.back();
    EXPECT_EQ(upload.path, "/v1/audio/transcriptions");
    EXPECT_TRUE(upload.framedExactly) << c.name;
    // Stops the test here if there are no parts, since front() on an empty vector is undefined.
    ASSERT_FALSE(upload.parts.empty());
    EXPECT_EQ(upload.parts.front().name, "file");
    // The recording on disk is Audio.MP3, so this also shows that the upload name is lower-cased.
    EXPECT_EQ(upload.parts.front().filename, "audio.mp3");
    EXPECT_EQ(upload.parts.front().contentType, "audio/mpeg");
    EXPECT_EQ(upload.parts.front().content, audioBytes);
    EXPECT_EQ(upload.fields(), c.fields) << c.name;
    EXPECT_EQ(upload.header("Authorization"), "Bearer " + service.key());
    EXPECT_EQ(upload.header("Accept"), "application/json");
    EXPECT_EQ(upload.header("User-Agent"), HTTP::userAgent);
    // The fake numbers its answers from 1: with no upload before it, the first case gets req_1.
    EXPECT_EQ(raw.requestID, "req_" + std::to_string(before + 1));
  }
}

TEST_F(OpenAITranscriptionEngineTest, TheAnswerIsConvertedToTheRawTranscript) {
  const auto raw = engine(ModelProvider::openrouter).transcribe(audio, {"m", "de"}, ProgressReporter::none());
  // The expected body comes from the same converter the engine is meant to use. std::get throws if
  // the conversion gives the variant's other alternative, so a refused transcript cannot pass as a
  // match.
  EXPECT_EQ(raw.body,
            std::get<std::string>(OpenAITranscript::body(FakeOpenAITranscription::defaultTranscript, "de")));
  const auto response = raw.parse();
  // The request asked for "de"; the parsed transcript carries the three-letter form.
  EXPECT_EQ(response.languageCode, "deu");
  EXPECT_EQ(response.text, "Hello there.");
  EXPECT_EQ(engine().hostedProvider(), ModelProvider::openai);
}

TEST_F(OpenAITranscriptionEngineTest, TheSizeLimitIsCheckedBeforeAnythingIsSent) {
  // The limit is inclusive. The recording is 20 + 50,000 = 50,020 bytes: a limit of 50,020 lets it
  // through and 50,019 refuses it.
  const auto size = static_cast<std::int64_t>(audioBytes.size());
  engine(ModelProvider::openai, "", size).transcribe(audio, {"whisper-1"}, ProgressReporter::none());
  EXPECT_EQ(service.uploads().size(), 1u);

  // Status and request ID stay empty because no answer was ever received.
  EXPECT_EQ(failureOf(engine(ModelProvider::openrouter, "", size - 1)),
            (SpeechFailure{ErrorClass::rejected, "too_large", std::nullopt, std::nullopt,
                           "the audio is larger than the OpenRouter upload limit"}));
  // A file that cannot be read is transient, unlike one that is too large, which is rejected.
  std::filesystem::remove(audio);
  EXPECT_EQ(failureOf(engine()), (SpeechFailure{ErrorClass::transient, "local_io_error", std::nullopt,
                                                std::nullopt, "i/o error: cannot read the audio file"}));
  EXPECT_EQ(service.uploads().size(), 1u);
  // Decimal megabytes, not 25 MiB, which would be 26,214,400 bytes.
  EXPECT_EQ(OpenAITranscriptionEngine::defaultMaxUploadBytes, 25'000'000);
}

TEST_F(OpenAITranscriptionEngineTest, ARefusalOfDiarizeOrKeyTermsIsAnsweredWithOneRequestWithoutThem) {
  test::LogCapture log;
  const std::string refusal =
      R"({"error":{"message":"Unknown parameter: diarize","type":"invalid_request_error"}})";
  // One refusal is queued, so the second request falls through to the default transcript and the
  // call succeeds.
  service.queue({400, refusal});
  const TranscribeRequest request{"openai/whisper-1", std::nullopt, {"Velmora"}};
  engine(ModelProvider::openrouter).transcribe(audio, request, ProgressReporter::none());
  auto uploads = service.uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[1].fields(), (Fields{{"model", "openai/whisper-1"},
                                         {"response_format", "verbose_json"},
                                         {"timestamp_granularities[]", "word"}}));
  EXPECT_TRUE(log.has("openrouter refused diarize or keyterms; once more without them"));

  // With both requests refused, the failure is that of the second one, as its request ID shows.
  // There is no third request: two uploads from before plus two make four.
  service.queue({400, refusal});
  service.queue({400, refusal, {{"x-request-id", "req_second"}}});
  EXPECT_EQ(failureOf(engine(ModelProvider::openrouter), request),
            (SpeechFailure{ErrorClass::rejected, "http_400", 400, "req_second",
                           "OpenRouter returned HTTP 400 (request id req_second)"}));
  EXPECT_EQ(service.uploads().size(), 4u);

  // Nothing to leave out: not sent again.
  service.queue({400, refusal});
  // The default engine is OpenAI with whisper-1, whose form holds neither diarize nor key terms.
  // The same body that gave http_400 for OpenRouter gives the error's type as the code here.
  EXPECT_EQ(failureOf(engine()).code, "invalid_request_error");
  EXPECT_EQ(service.uploads().size(), 5u);
}

TEST_F(OpenAITranscriptionEngineTest, FailuresAreClassified) {
  const auto failure = [](ErrorClass errorClass, std::string code, std::optional<int> status,
                          std::optional<std::string> requestID, std::string description) {
    return SpeechFailure{errorClass, std::move(code), status, std::move(requestID), std::move(description)};
  };
  struct Case {
    std::string name;
    ModelProvider provider;
    FakeOpenAITranscription::Answer answer;
    SpeechFailure failure;
  };
  // The class does not follow from the status alone. A 200 without times is rejected, a 200 that
  // is no JSON is transient, and a 429 counts as quota when its type says so. The first case is
  // refused over response_format, so the reduced form is not tried and one upload is expected. The
  // request ID is read from either x-request-id or request-id.
  const Case cases[] = {
      {"a model without word times, even where diarize was sent",
       ModelProvider::openrouter,
       {400, R"({"error":{"message":"Invalid value","param":"response_format"}})", {{"x-request-id", "r1"}}},
       failure(ErrorClass::rejected, "model_gives_no_times", 400, "r1",
               "OpenRouter returned HTTP 400 (model_gives_no_times)")},
      {"an answer with text only",
       ModelProvider::openai,
       {200, R"({"text":"Hello"})", {{"request-id", "r2"}}},
       failure(ErrorClass::rejected, "model_gives_no_times", 200, "r2",
               "OpenAI gave no times (model_gives_no_times)")},
      {"an answer that is no JSON",
       ModelProvider::openai,
       {200, "Hello", {{"x-request-id", "r3"}}},
       failure(ErrorClass::transient, "unexpected_response", std::nullopt, "r3",
               "unexpected transcript response from OpenAI: not a transcription (request id r3)")},
      {"a refused key",
       ModelProvider::openai,
       {401, R"({"error":{"message":"bad key","code":"invalid_api_key"}})"},
       failure(ErrorClass::key, "invalid_api_key", 401, std::nullopt,
               "OpenAI returned HTTP 401 (invalid_api_key)")},
      {"no quota left",
       ModelProvider::openai,
       {429, R"({"error":{"message":"quota","type":"insufficient_quota"}})"},
       failure(ErrorClass::quota, "insufficient_quota", 429, std::nullopt,
               "OpenAI returned HTTP 429 (insufficient_quota)")},
  };
  for (const auto& c : cases) {
    // A busy answer is repeated by the retry policy, and each repetition takes one.
    const int sent =
        RetryPolicy::isRetryable(c.answer.status) ? OpenAITranscriptionEngine::retryPolicy.maxRetries + 1 : 1;
    // Enough copies are queued for the first attempt and its retries; with fewer, a retry would
    // get the default transcript and no failure would be thrown.
    for (int i = 0; i < sent; ++i) service.queue(c.answer);
    const auto before = service.uploads().size();
    EXPECT_EQ(failureOf(engine(c.provider), {"m"}), c.failure) << c.name;
    EXPECT_EQ(service.uploads().size(), before + static_cast<std::size_t>(sent)) << c.name;
  }
}

TEST_F(OpenAITranscriptionEngineTest, BusyAnswersAreRetriedByThePolicy) {
  // Two busy answers are followed by the default one, which is the third and so carries req_3.
  service.queue({503, "busy"});
  service.queue({429, R"({"error":{"message":"slow down","type":"rate_limit"}})", {{"Retry-After", "7"}}});
  const auto raw = engine().transcribe(audio, {"whisper-1"}, ProgressReporter::none());
  EXPECT_EQ(raw.requestID, "req_3");
  const auto recorded = waits.waits();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_GE(recorded[0], std::chrono::seconds(5));
  // The service asked for 7 seconds, but the policy's own second wait is at least 10, so a shorter
  // Retry-After does not cut it down.
  EXPECT_GE(recorded[1], std::chrono::seconds(10));
}

TEST_F(OpenAITranscriptionEngineTest, TheBaseLosesItsTrailingSlashesAndMustBeAServiceAddress) {
  // Without the trimming, the path would begin with extra slashes and the check below would fail.
  engine(ModelProvider::openai, service.base() + "///")
      .transcribe(audio, {"whisper-1"}, ProgressReporter::none());
  EXPECT_EQ(service.uploads().back().path, "/v1/audio/transcriptions");

  // These fail for want of a scheme, for a scheme other than HTTP, and for a query in the base.
  // The upload count below stays at the one from the good base.
  for (const std::string base : {"not a url", "ftp://127.0.0.1", "http://127.0.0.1/?q=1"})
    EXPECT_EQ(failureOf(engine(ModelProvider::openai, base)).code, "invalid_base_url") << base;
  EXPECT_EQ(failureOf(engine(ModelProvider::openai, "not a url")).errorClass, ErrorClass::rejected);
  EXPECT_EQ(service.uploads().size(), 1u);
}

TEST_F(OpenAITranscriptionEngineTest, AServiceThatCannotBeReachedIsANetworkFailure) {
  std::string closedBase;
  {
    // The fake ends with this block and its address outlives it, which leaves a well-formed base
    // with no service behind it.
    FakeOpenAITranscription gone;
    closedBase = gone.base();
  }
  const auto failure = failureOf(engine(ModelProvider::openai, closedBase));
  EXPECT_EQ(failure.errorClass, ErrorClass::transient);
  EXPECT_EQ(failure.code, "network_error");
  // Only the start is compared, as the rest is the wording of the underlying network error.
  EXPECT_TRUE(failure.description.starts_with("network error talking to OpenAI: ")) << failure.description;
}

} // namespace
} // namespace velmora
