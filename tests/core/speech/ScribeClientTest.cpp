/*
 * Exercises the ElevenLabs client against a local fake: uploading audio, reading subscription and
 * usage, deleting transcripts, checking a key, and the errors and retries around them. The fixture
 * supplies a recording, a client bound to the fake, and builders for the form the fake should
 * receive. A test states the expected upload and scripts special answers first, then makes the
 * call, then reads the recorded requests and waits. Scripted answers are used up before the fake
 * returns to its normal behaviour. The last two tests need no service and check how settings
 * become a request and a base address.
 */
#include "core/speech/ScribeClient.h"

#include "core/foundation/CancellationError.h"
#include "core/settings/Config.h"
#include "core/speech/ScribeError.h"

#include "SpeechTestSupport.h"
#include "support/FifoWriter.h"
#include "support/ProcessLocale.h"
#include "support/SmallTemporaryFolder.h"
#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::FakeElevenLabs;
using test::thrownBy;
using Fields = FakeElevenLabs::Fields;

// The "extra" member is not part of what the client reads; it is there so that decoding and
// writing the answer again, instead of passing it on, would show up as a difference.
const std::string transcript =
    R"({"language_code":"cs","language_probability":0.98,"text":"Ahoj","words":[)"
    R"({"text":"Ahoj","type":"word","start":0.1,"end":0.5,"speaker_id":"speaker_0","logprob":-0.1}],)"
    R"("transcription_id":"tr_123","extra":{"kept":true}})";

class ScribeClientTest : public ::testing::Test {
protected:
  FakeElevenLabs service;
  test::TempDir dir;
  test::RecordedWaits waits;
  // Built from dir, which therefore has to be declared before it.
  std::filesystem::path audio = dir / "audio.ogg";
  // Bytes that would break a text-minded encoder: NUL, CR LF and a boundary-like line.
  std::string audioBytes = std::string("OggS\0\x01\r\n--velmora-\r\n\xff\xfe", 21) + std::string(70'000, 'a');

  void SetUp() override { test::writeFile(audio, audioBytes); }

  // The method is const while the recorder has to be changed by the client. The cast is well
  // defined because the fixture object itself is not const.
  ScribeClient client(const std::string& base = "") const {
    return test::scribeClient(base.empty() ? service.base() : base, service.key(),
                              const_cast<test::RecordedWaits&>(waits));
  }
  // Copies audioBytes at the time of the call, so a test that changes the recording has to do so
  // before it builds the expectation.
  FakeElevenLabs::ExpectedUpload upload(Fields fields, std::string filename = "audio.ogg",
                                        std::string type = "audio/ogg") const {
    return {audioBytes, std::move(filename), std::move(type), std::move(fields)};
  }
  // These four fields go out with each upload in this order; fields that depend on the request
  // follow them.
  static Fields baseFields(const std::string& model = "scribe_v3") {
    return {{"model_id", model},
            {"diarize", "true"},
            {"timestamps_granularity", "word"},
            {"tag_audio_events", "false"}};
  }
};

TEST_F(ScribeClientTest, UploadSendsTheFormPartByPartAndReturnsTheAnswerUntouched) {
  struct Case {
    const char* name;
    TranscribeRequest request;
    Fields extraFields;
  };
  // The part counts include the file: four base fields and the file make five, and a language, the
  // library flag and two key terms bring that to nine. Key terms are sent as repeated fields, not
  // as one joined value.
  const std::vector<Case> cases{
      {"no language, no library: five parts", {"scribe_v3", std::nullopt, {}, false}, {}},
      {"language, library and two key terms: nine parts",
       {"scribe_v2", "cs", {"Velmora", "Plaud Note"}, true},
       {{"language_code", "cs"},
        {"use_speaker_library", "true"},
        {"keyterms", "Velmora"},
        {"keyterms", "Plaud Note"}}},
      {"library off is left out, not sent as false",
       {"scribe_v3", "en", {"x"}, false},
       {{"language_code", "en"}, {"keyterms", "x"}}},
  };
  service.setTranscript(transcript, "tr_123");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fields = baseFields(c.request.model);
    fields.insert(fields.end(), c.extraFields.begin(), c.extraFields.end());
    // Has to be set before the call, since the fake compares the upload when it arrives.
    service.expectUpload(upload(fields));

    const auto raw = client().transcribe(audio, c.request);

    EXPECT_EQ(raw.body, transcript);
    // Stops before the optional is dereferenced on the next line.
    ASSERT_TRUE(raw.requestID);
    EXPECT_TRUE(raw.requestID->starts_with("req-stt-"));
    // Requests from earlier cases are still recorded, so the latest one is taken.
    const auto sent = service.requests("POST", "/v1/speech-to-text").back();
    EXPECT_EQ(sent.header("xi-api-key"), service.key());
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_EQ(sent.header("user-agent"), "velmora/0.4.0");
    const auto type = sent.header("content-type").value_or("");
    ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=velmora-")) << type;
    const auto uuid = type.substr(std::string_view("multipart/form-data; boundary=velmora-").size());
    // A UUID in text form has 32 hexadecimal digits and 4 hyphens. The next check finds lower-case
    // digits, which would mean the wrong form.
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos) << "upper-case UUID";
    // The boundary differs from upload to upload, so it is read from the header and used to build
    // the expected body, which is then compared byte for byte.
    EXPECT_EQ(sent.body, FakeElevenLabs::multipartBody(upload(fields), "velmora-" + uuid));
  }
}

// The form is sent from the audio where it lies: a recording larger than
// the temporary folder goes out whole.
TEST_F(ScribeClientTest, AudioLargerThanTheTemporaryFolderIsSentWhole) {
  // Adds 25,165,824 bytes. The new content has to be on disk before the small folder is set up and
  // before upload() copies it into the expectation.
  audioBytes += std::string(24 << 20, 'b');
  test::writeFile(audio, audioBytes);
  test::SmallTemporaryFolder temporary(20);
  if (temporary.skipReason()) GTEST_SKIP() << *temporary.skipReason();
  service.expectUpload(upload(baseFields()));
  service.setTranscript(transcript);
  EXPECT_EQ(client().transcribe(audio, {"scribe_v3", std::nullopt, {}, false}).body, transcript);
  // Nothing of the form may be left behind in the temporary folder.
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

TEST_F(ScribeClientTest, UploadNamesTheFileByItsExtension) {
  struct Case {
    const char* file;
    const char* filename;
    const char* type;
  };
  // The name is "audio" plus the lower-cased extension, whatever the file is called. An extension
  // with no known type, such as aiff, is kept and sent as plain bytes. One that is missing, too
  // long (abcdef) or holds other characters (a-b) becomes bin.
  const std::vector<Case> cases{
      {"rec.OGG", "audio.ogg", "audio/ogg"},
      {"rec.opus", "audio.opus", "audio/ogg"},
      {"rec.mp3", "audio.mp3", "audio/mpeg"},
      {"rec.M4A", "audio.m4a", "audio/mp4"},
      {"rec.wav", "audio.wav", "audio/wav"},
      {"rec.flac", "audio.flac", "audio/flac"},
      {"rec.aiff", "audio.aiff", "application/octet-stream"},
      {"rec.abcdef", "audio.bin", "application/octet-stream"},
      {"rec", "audio.bin", "application/octet-stream"},
      {"rec.a-b", "audio.bin", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto file = dir / c.file;
    test::writeFile(file, audioBytes);
    service.expectUpload(upload(baseFields(), c.filename, c.type));
    EXPECT_NO_THROW(client().transcribe(file, {"scribe_v3"}));
  }
}

TEST_F(ScribeClientTest, TheUploadExtensionIsLoweredInAnyLocale) {
  // Turkish rules lower "I" to a dotless letter, so a conversion that follows the locale would not
  // give "aiff". The locale holds while this object lives.
  const test::ProcessLocale turkish("tr_TR", "UTF-8");
  EXPECT_EQ(ScribeClient::uploadExtension("rec.AIFF"), "aiff");
}

TEST_F(ScribeClientTest, TrailingSlashesOfTheBaseAreDropped) {
  // One expectation serves both uploads of the loop.
  service.expectUpload(upload(baseFields()));
  for (const auto& suffix : {"/", "//"}) {
    const auto scribe = client(service.base() + suffix);
    EXPECT_EQ(scribe.base(), service.base());
    scribe.transcribe(audio, {"scribe_v3"});
    // Both a POST and a GET are made, so the trimmed base is checked on two kinds of path.
    scribe.subscription();
  }
  EXPECT_EQ(service.requests("POST", "/v1/speech-to-text").size(), 2u);
  EXPECT_EQ(service.requests("GET", "/v1/user/subscription").size(), 2u);
}

TEST_F(ScribeClientTest, BusyAnswersAreRetriedTwiceThenReportedWithTheirClass) {
  service.expectUpload(upload(baseFields()));
  // Three answers cover the first attempt and two retries. A fourth attempt would reach the normal
  // answer and succeed, and no error would be thrown.
  service.script("POST", "/v1/speech-to-text", {503, "<html>busy</html>", {{"x-request-id", "req-busy"}}}, 3);

  const auto error = thrownBy<ScribeError>([&] { client().transcribe(audio, {"scribe_v3"}); });

  EXPECT_EQ(service.requests("POST", "/v1/speech-to-text").size(), 3u);
  EXPECT_EQ(error.status(), 503);
  EXPECT_EQ(error.errorClass(), ErrorClass::transient);
  // The body is not JSON and holds no code, so the code is made from the status.
  EXPECT_EQ(error.code(), "http_503");
  EXPECT_EQ(error.description(), "ElevenLabs returned HTTP 503 (request id req-busy)");
  const auto recorded = waits.waits();
  ASSERT_EQ(recorded.size(), 2u);
  // Three attempts have two waits between them. The first lies from 5 up to but not including 7.5
  // seconds, which leaves room for a random share on top of the base; the second starts from twice
  // that base.
  EXPECT_GE(recorded[0], std::chrono::seconds(5));
  EXPECT_LT(recorded[0], std::chrono::milliseconds(7500));
  EXPECT_GE(recorded[1], std::chrono::seconds(10));
}

TEST_F(ScribeClientTest, ABusyAnswerThenSuccessGivesTheTranscript) {
  service.expectUpload(upload(baseFields()));
  service.setTranscript(transcript);
  service.script("POST", "/v1/speech-to-text",
                 {429, R"({"detail":{"code":"system_busy"}})", {{"retry-after", "30"}}});
  EXPECT_EQ(client().transcribe(audio, {"scribe_v3"}).body, transcript);
  ASSERT_EQ(waits.waits().size(), 1u);
  // The service asked for longer than the policy's first wait, so its 30 seconds are used exactly,
  // with nothing added.
  EXPECT_EQ(waits.waits()[0], std::chrono::seconds(30));
}

TEST_F(ScribeClientTest, NotImplementedAndRefusalsAreAnsweredAfterOneAttempt) {
  service.expectUpload(upload(baseFields()));
  // 501 is a server error like 503, but repeating the request would not help, so it is not
  // retried.
  service.script("POST", "/v1/speech-to-text", {501, ""});
  EXPECT_EQ(thrownBy<ScribeError>([&] { client().transcribe(audio, {"scribe_v3"}); }).status(), 501);
  service.script("POST", "/v1/speech-to-text",
                 {400, R"({"detail":{"code":"invalid_audio","request_id":"req-bad"}})"});
  const auto error = thrownBy<ScribeError>([&] { client().transcribe(audio, {"scribe_v3"}); });
  EXPECT_EQ(error.errorClass(), ErrorClass::rejected);
  // The answer has no request ID header; the ID is taken from the body.
  EXPECT_EQ(error.requestID(), "req-bad");
  EXPECT_EQ(service.requests("POST", "/v1/speech-to-text").size(), 2u);
  EXPECT_TRUE(waits.waits().empty());
}

TEST_F(ScribeClientTest, ARefusedKeyIsOfClassKey) {
  // Built by hand because client() uses the key the fake accepts.
  const auto scribe = ScribeClient(service.base(), APIKey::parse("wrong-key"), test::loopbackTransport(),
                                   ScribeClient::retryPolicy, Sleeper::none());
  const auto error = thrownBy<ScribeError>([&] { scribe.subscription(); });
  EXPECT_EQ(error.errorClass(), ErrorClass::key);
  EXPECT_EQ(error.code(), "http_401");
  // Descriptions can end up in logs and messages, so the key must not appear in them.
  EXPECT_EQ(error.description().find("wrong-key"), std::string::npos);
}

TEST_F(ScribeClientTest, AudioThatVanishesBeforeTheRetryFailsWithoutASecondRequest) {
  service.expectUpload(upload(baseFields()));
  service.script("POST", "/v1/speech-to-text", {503, ""});
  // The sleeper runs between two attempts, which makes it the place to delete the file after the
  // first upload and before the second.
  auto sleeper = Sleeper([&](std::chrono::nanoseconds, std::stop_token) { std::filesystem::remove(audio); });
  const auto scribe = ScribeClient(service.base(), APIKey::parse(service.key()), test::loopbackTransport(),
                                   ScribeClient::retryPolicy, sleeper);

  const auto error = thrownBy<ScribeError>([&] { scribe.transcribe(audio, {"scribe_v3"}); });

  // The audio is opened again for the retry, so the missing file is reported in place of the 503
  // that caused the retry.
  EXPECT_EQ(error, ScribeError::io("open failed: No such file or directory"));
  EXPECT_EQ(error.code(), "local_io_error");
  EXPECT_EQ(service.requests("POST", "/v1/speech-to-text").size(), 1u);
}

TEST_F(ScribeClientTest, MissingAudioFailsBeforeAnythingIsSent) {
  if (!test::volumeHoldsFifos(dir.path())) GTEST_SKIP() << "the volume holds no FIFOs";
  const auto error = thrownBy<ScribeError>([&] { client().transcribe(dir / "none.ogg", {"scribe_v3"}); });
  EXPECT_EQ(error.description(), "i/o error: open failed: No such file or directory");
  // Nor does it wait for a writer of a FIFO in the audio's place.
  const auto fifo = dir / "fifo.ogg";
  // Opening a FIFO for reading normally blocks until something opens it for writing. The client
  // has to return at once and refuse it with "Invalid argument".
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::optional<ScribeError> fifoError;
  EXPECT_TRUE(test::returnsWithoutAWriter(
      fifo, [&] { fifoError = thrownBy<ScribeError>([&] { client().transcribe(fifo, {"scribe_v3"}); }); }));
  EXPECT_EQ(fifoError, ScribeError::io("open failed: Invalid argument"));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ScribeClientTest, AnInvalidBaseIsAConfigurationErrorAndNothingIsSent) {
  for (const auto& base : {"not a url", "ftp://127.0.0.1", "http://", "127.0.0.1:8080", "http://host/?q=1"}) {
    SCOPED_TRACE(base);
    // Creating a client with a bad base does not throw; the error comes with the first call, so
    // all four calls are tried.
    const auto scribe = client(base);
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { scribe.transcribe(audio, {"scribe_v3"}); }, [&] { scribe.subscription(); },
             [&] { scribe.deleteTranscript("tr_1"); },
             [&] { scribe.usage("credits", Timestamp::unixEpoch, Timestamp::unixEpoch); }}) {
      const auto error = thrownBy<ScribeError>(call);
      EXPECT_EQ(error.kind(), ScribeError::Kind::configuration);
      EXPECT_EQ(error.errorClass(), ErrorClass::rejected) << "reported, not retried for ever";
      EXPECT_EQ(error.code(), "invalid_base_url");
      EXPECT_EQ(error.description(), "invalid ElevenLabs base URL");
    }
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ScribeClientTest, AFailedConnectionIsANetworkErrorAndIsNotRetried) {
  std::string closedBase;
  {
    // The address is taken from a fake that ends with the block, so the connection fails.
    FakeElevenLabs gone;
    closedBase = gone.base();
  }
  const auto error = thrownBy<ScribeError>([&] { client(closedBase).subscription(); });
  EXPECT_EQ(error.kind(), ScribeError::Kind::network);
  EXPECT_EQ(error.code(), "network_error");
  EXPECT_EQ(error.errorClass(), ErrorClass::transient);
  EXPECT_TRUE(error.description().starts_with("network error talking to ElevenLabs: "));
  // Unlike the busy answers, a failed connection is transient but is left to the caller to repeat.
  EXPECT_TRUE(waits.waits().empty());
}

TEST_F(ScribeClientTest, ATriggeredStopEndsTheRetryWaitAsACancellation) {
  service.script("GET", "/v1/user/subscription", {503, ""});
  const auto scribe = ScribeClient(
      service.base(), APIKey::parse(service.key()), test::loopbackTransport(), ScribeClient::retryPolicy,
      Sleeper([](std::chrono::nanoseconds, std::stop_token) { throw CancellationError(); }));
  EXPECT_THROW(scribe.subscription(), CancellationError);
}

TEST_F(ScribeClientTest, DeletionSendsOnlySafeIdentifiers) {
  service.storeTranscript("tr_A-9");
  client().deleteTranscript("tr_A-9");
  const auto sent = service.requests("DELETE", "/v1/speech-to-text/transcripts/tr_A-9");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("xi-api-key"), service.key());
  EXPECT_TRUE(service.storedTranscripts().empty());

  // The identifier becomes part of the request path, so a slash or a dot could change which
  // address is meant. An empty one and one of 129 characters are refused too; 128 is the longest
  // accepted, as shown below.
  for (const auto& id : {std::string("a/b"), std::string(), std::string(129, 'a'), std::string("a.b")}) {
    const auto error = thrownBy<ScribeError>([&] { client().deleteTranscript(id); });
    EXPECT_EQ(error,
              ScribeError::parse("transcript", "transcription_id has unexpected characters", std::nullopt));
  }
  service.storeTranscript(std::string(128, 'a'));
  EXPECT_NO_THROW(client().deleteTranscript(std::string(128, 'a')));
  EXPECT_EQ(service.requests("DELETE", "/v1/speech-to-text/transcripts/" + std::string(128, 'a')).size(), 1u);
}

TEST_F(ScribeClientTest, DeletingAnUnknownTranscriptFailsLikeAnyRefusal) {
  // A transcript that is already gone is reported as a refusal and not taken as deleted.
  const auto error = thrownBy<ScribeError>([&] { client().deleteTranscript("tr_gone"); });
  EXPECT_EQ(error.status(), 404);
  EXPECT_EQ(error.code(), "transcript_not_found");
  EXPECT_EQ(error.errorClass(), ErrorClass::rejected);
}

TEST_F(ScribeClientTest, UsageAsksForHourlyProductBucketsInMilliseconds) {
  service.setUsage("credits", R"({"time":[1700000000000],"usage":{"STT":[12.5]},"extra":1})");
  // The start is 1,700,000,000 seconds and 999,999,999 nanoseconds. It goes out as 1700000000999,
  // so the rest of a millisecond is cut off, not rounded up. The end lies one day after the whole
  // second.
  const auto usage = client().usage("credits", Timestamp::fromParts(1'700'000'000, 999'999'999),
                                    Timestamp::fromParts(1'700'086'400, 0));
  // The unknown "extra" member is ignored in decoding.
  EXPECT_EQ(usage, (Usage{{1'700'000'000'000}, {{"STT", {12.5}}}}));
  const auto sent = service.requests("GET", "/v1/usage/character-stats");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "start_unix=1700000000999&end_unix=1700086400000&breakdown_type=product_type&"
                           "metric=credits&aggregation_interval=hour");
}

TEST_F(ScribeClientTest, AnswersThatDoNotDecodeAreParseErrors) {
  struct Case {
    const char* path;
    const char* body;
    std::function<void(const ScribeClient&)> call;
    // Names the kind of answer that failed to decode. A null message skips the comparison of the
    // text, as for the HTML answer, where the wording is that of the JSON parser.
    const char* what;
    const char* message;
  };
  const std::vector<Case> cases{
      {"/v1/user/subscription", R"({"character_count":1})", [](const ScribeClient& c) { c.subscription(); },
       "subscription", "missing field `character_limit`"},
      {"/v1/user/subscription", "<html></html>", [](const ScribeClient& c) { c.subscription(); },
       "subscription", nullptr},
      {"/v1/usage/character-stats", R"({"time":[]})",
       [](const ScribeClient& c) { c.usage("credits", Timestamp::unixEpoch, Timestamp::unixEpoch); }, "usage",
       "missing field `usage`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    service.script("GET", c.path, {200, c.body, {{"x-request-id", "req-odd"}}});
    const auto error = thrownBy<ScribeError>([&] { c.call(client()); });
    EXPECT_EQ(error.kind(), ScribeError::Kind::parse);
    EXPECT_EQ(error.subject(), c.what);
    if (c.message) {
      EXPECT_EQ(error.message(), c.message);
    }
    // The request ID comes from the answer's header and is kept although the body could not be
    // read.
    EXPECT_EQ(error.requestID(), "req-odd");
    EXPECT_EQ(error.code(), "unexpected_response");
  }
}

TEST_F(ScribeClientTest, ASubscriptionWithoutTierDecodesWithAnEmptyTier) {
  // A missing tier becomes an empty string and a null status an absent value; the two character
  // counts are there as numbers.
  service.setSubscription(R"({"character_count":5,"character_limit":10,"status":null})");
  EXPECT_EQ(client().subscription(), (Subscription{"", std::nullopt, 5, 10, std::nullopt}));
}

TEST_F(ScribeClientTest, KeyCheckReadsTheSubscriptionAndNotesARefusedUsageRead) {
  EXPECT_EQ(client().checkKey(Timestamp::fromParts(1'774'000'000, 0)).usageRefusedCode, std::nullopt);
  const auto sent = service.requests("GET", "/v1/usage/character-stats");
  ASSERT_EQ(sent.size(), 1u);
  // The usage read covers the day before the given time: 1,774,000,000 - 86,400 = 1,773,913,600
  // seconds, sent in milliseconds.
  EXPECT_EQ(sent[0].query, "start_unix=1773913600000&end_unix=1774000000000&breakdown_type=product_type&"
                           "metric=credits&aggregation_interval=hour");

  // A refused usage read is noted in the result and does not throw, since a key may be valid
  // without that permission. The code comes from the body where there is one and otherwise from
  // the status.
  service.script("GET", "/v1/usage/character-stats", {401, ""});
  EXPECT_EQ(client().checkKey(Timestamp::unixEpoch).usageRefusedCode, "http_401");
  service.script("GET", "/v1/usage/character-stats",
                 {403, R"({"detail":{"code":"insufficient_permissions"}})"});
  EXPECT_EQ(client().checkKey(Timestamp::unixEpoch).usageRefusedCode, "insufficient_permissions");

  // The subscription read is the actual test of the key, so its refusal is thrown.
  service.script("GET", "/v1/user/subscription", {401, ""});
  EXPECT_EQ(thrownBy<ScribeError>([&] { client().checkKey(Timestamp::unixEpoch); }).errorClass(),
            ErrorClass::key);
}

TEST(TranscribeRequestTest, SettingsGiveTheRequest) {
  TranscriptionSettings settings;
  settings.model = "scribe_v2";
  settings.language = "de";
  settings.keyterms = {"Velmora"};
  settings.useSpeakerLibrary = true;
  EXPECT_EQ(TranscribeRequest::fromSettings(settings),
            (TranscribeRequest{"scribe_v2", "de", {"Velmora"}, true}));
  // With the local engine the model comes from localModel, and key terms and the speaker library
  // are dropped even though they are still set. The language is kept.
  settings.engine = ModelProvider::local;
  settings.localModel = "small";
  EXPECT_EQ(TranscribeRequest::fromSettings(settings), (TranscribeRequest{"small", "de", {}, false}));
}

TEST(ScribeClientLiveTest, TheProductionClientUsesTheConfiguredBase) {
  auto config = Config::defaults("/home/nobody");
  EXPECT_EQ(ScribeClient::live(config, APIKey::parse("k")).base(), "https://api.elevenlabs.io");
  // The client's own paths begin with /v1, so a configured base that ends in it loses that part;
  // otherwise it would appear twice. Nothing is sent in this test.
  config.modelAPIBaseOverrides[ModelProvider::elevenlabs] = "http://127.0.0.1:9/v1";
  EXPECT_EQ(ScribeClient::live(config, APIKey::parse("k")).base(), "http://127.0.0.1:9");
}

} // namespace
} // namespace velmora
