/*
 * Checks how the transcript answer of the speech service is decoded, from a complete answer to
 * damaged and foreign ones. Text goes through `parseTranscript`, either directly or by way of a
 * stored `RawTranscript`, and ends as a `TranscriptResponse` or a `ScribeError` of the parse kind.
 * One complete answer serves both as the model for the field-by-field comparison and as the seed
 * for the damaged copies.
 */
#include "core/speech/TranscriptResponse.h"
#include "core/speech/RawTranscript.h"
#include "core/speech/ScribeError.h"

#include "core/transcribe/Transcript.h"

#include "SpeechTestSupport.h"
#include "support/DamagedJson.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::thrownBy;

// An answer with every member, and members the reader does not know.
const std::string fullAnswer =
    R"({"language_code":"cs","language_probability":0.97,"text":"Ahoj světe","words":[)"
    R"({"text":"Ahoj","type":"word","logprob":-0.25,"start":0.5,"end":0.9,"speaker_id":"speaker_0","x":1},)"
    R"({"text":" ","type":"spacing","start":0.9,"end":1},)"
    R"json({"text":"(laughs)","type":"audio_event","start":1,"end":2,"speaker_id":"speaker_1"},)json"
    R"({"text":"světe","type":"Word","start":2,"end":3}],)"
    R"("transcription_id":"tr_1","audio_duration_secs":3,"additional_formats":[]})";

TEST(TranscriptResponseTest, AFullAnswerDecodesFieldByField) {
  const auto& body = fullAnswer;
  // Unknown members such as `x` are ignored, and whole numbers are read as doubles. Types are
  // matched with their case, so "Word" becomes `other`. A missing logprob or speaker stays empty
  // and does not become 0 or "".
  const TranscriptResponse expected{"cs",
                                    0.97,
                                    "Ahoj světe",
                                    {{"Ahoj", WordKind::word, -0.25, 0.5, 0.9, "speaker_0"},
                                     {" ", WordKind::spacing, std::nullopt, 0.9, 1.0, std::nullopt},
                                     {"(laughs)", WordKind::audioEvent, std::nullopt, 1.0, 2.0, "speaker_1"},
                                     {"světe", WordKind::other, std::nullopt, 2.0, 3.0, std::nullopt}},
                                    "tr_1",
                                    3.0};
  EXPECT_EQ(parseTranscript(body, std::nullopt), expected);
  EXPECT_EQ((RawTranscript{body, "req-1"}).parse(), expected) << "the stored bytes read back the same";
}

// A raw transcript is stored as the service sent it and read again at
// every rendering: a damaged one is refused as a parse failure, never with
// another error, and what parses renders.
TEST(TranscriptResponseTest, DamagedRawTranscriptsAreRefusedOrRendered) {
  test::DamagedJson damaged({fullAnswer});
  // `rounds()` sets how many damaged copies are tried, and each turn draws a new one.
  for (int round = 0; round < damaged.rounds(); ++round) {
    const auto copy = damaged.next();
    try {
      // Rendering follows at once, so damage that still parses but yields odd times or words is
      // exercised too. A `ScribeError` is an accepted outcome; any other standard exception fails
      // the test and prints the copy.
      Transcript::render(parseTranscript(copy, std::nullopt), {}, {}, std::nullopt, {});
    } catch (const ScribeError&) {
    } catch (const std::exception& failure) {
      FAIL() << damaged.describe(copy) << " failed with another error: " << failure.what();
    }
  }
}

TEST(TranscriptResponseTest, OnlyWordsAreRequired) {
  // Every member but `words` may be missing, and the result equals a default-constructed response.
  EXPECT_EQ(parseTranscript(R"({"words":[]})", std::nullopt), TranscriptResponse{});
  // For these optional members null means the same as absent. That does not hold for `text`, which
  // may be left out of the answer but is refused when null, as the next test shows.
  const auto nulls = parseTranscript(
      R"({"language_code":null,"words":[{"text":"","type":"word","speaker_id":null,"start":null,"logprob":null}]})",
      std::nullopt);
  EXPECT_EQ(nulls.words.at(0), (Word{"", WordKind::word}));
}

TEST(TranscriptResponseTest, DocumentsOfAnotherShapeFailWithTheDecodingText) {
  struct Case {
    const char* body;
    const char* message;
  };
  // The messages name the path to the fault, such as `words[0].start`, and leave it out when the
  // root itself has the wrong type. Bodies that are not JSON carry no expected message, so the
  // wording of the syntax error is left open.
  const std::vector<Case> cases{
      {R"({"text":"x"})", "missing field `words`"},
      {R"({"words":null})", "invalid null, expected Array at `words`"},
      {R"({"text":null,"words":[]})", "invalid null, expected String at `text`"},
      {R"({"words":[{"text":"a","type":"word","start":"1.0"}]})",
       "invalid type, expected Double at `words[0].start`"},
      {R"({"words":[{"text":"a"}]})", "missing field `type` at `words[0]`"},
      {R"([{"words":[]}])", "invalid type, expected Dictionary"},
      {"", nullptr},
      {"<html><body>Bad gateway</body></html>", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The request id passed in has to reach the error, and from there its description.
    const auto error = thrownBy<ScribeError>([&] { parseTranscript(c.body, "req-7"); });
    EXPECT_EQ(error.kind(), ScribeError::Kind::parse);
    EXPECT_EQ(error.subject(), "transcript");
    EXPECT_EQ(error.requestID(), "req-7");
    EXPECT_EQ(error.errorClass(), ErrorClass::transient);
    EXPECT_EQ(error.code(), "unexpected_response");
    // Also keeps a null message out of the string concatenation below, which would be undefined.
    if (c.message) {
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.description(), std::string("unexpected transcript response from ElevenLabs: ") +
                                         c.message + " (request id req-7)");
    }
  }
}

} // namespace
} // namespace velmora
