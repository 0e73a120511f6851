/*
 * Checks the conversion of an OpenAI transcription answer into the raw transcript that
 * parseTranscript reads. Timed words are used first, and speaker segments serve when there are
 * none. The result is either the document or a Failure, which separates an answer without usable
 * times from one that cannot be read or would grow beyond a size limit. Most tests convert a small
 * answer and read it back through the helpers below. The last one covers refusesTimes, which looks
 * at an error body instead of a transcript.
 */
#include "core/speech/OpenAITranscript.h"
#include "core/speech/TranscriptResponse.h"

#include "support/PeakMemory.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Failure = OpenAITranscript::Failure;

// The converted transcript, read back; a test failure when there is none.
TranscriptResponse converted(const std::string& answer,
                             const std::optional<std::string>& language = std::nullopt) {
  auto result = OpenAITranscript::body(answer, language);
  // ASSERT macros need a function that returns void, so the failure is recorded with ADD_FAILURE
  // and an empty transcript is returned. The comparisons in the calling test then fail as well.
  if (const auto* failure = std::get_if<Failure>(&result)) {
    ADD_FAILURE() << "conversion failed: " << static_cast<int>(*failure);
    return {};
  }
  return parseTranscript(std::get<std::string>(result), std::nullopt);
}

struct Spoken {
  std::string text;
  double start;
  double end;
  std::string speaker;
  bool operator==(const Spoken&) const = default;
};

// GoogleTest uses this operator to print the words when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Spoken& word) {
  return out << word.text << " " << word.start << "-" << word.end << " " << word.speaker;
}

// Spacing elements are left out. A missing time becomes -1, so that it cannot pass for a real time
// of 0.
std::vector<Spoken> words(const TranscriptResponse& response) {
  std::vector<Spoken> found;
  for (const auto& word : response.words)
    if (word.kind == WordKind::word)
      found.push_back(
          {word.text, word.start.value_or(-1), word.end.value_or(-1), word.speakerID.value_or("")});
  return found;
}

TEST(OpenAITranscriptTest, WordsTakeTheTextsPiecesOnlyWhenThePiecesPairUp) {
  // The text splits at white space into two pieces, one for each word, so the words take over its
  // capitals and punctuation. The double space shrinks to one.
  const auto paired = converted(R"({"text":"Hello,  world!","words":[)"
                                R"({"word":"hello","start":0,"end":1},{"word":"world","start":1,"end":2}]})");
  EXPECT_EQ(paired.text, "Hello, world!");
  EXPECT_EQ(words(paired),
            (std::vector<Spoken>{{"Hello,", 0, 1, "speaker_0"}, {"world!", 1, 2, "speaker_0"}}));

  // Three pieces face two words here, so there is no telling which piece belongs to which time.
  // The words keep their own spelling, and the transcript's text is built from them.
  const auto unpaired =
      converted(R"({"text":"Hello, big world!","words":[)"
                R"({"word":"hello","start":0,"end":1},{"word":"world","start":1,"end":2}]})");
  EXPECT_EQ(unpaired.text, "hello world");
}

TEST(OpenAITranscriptTest, WordSpeakersAreKeyedByLabelThenByNumberOrText) {
  // The number 1 and the label "speaker_1" are the same key, so "a" and "b" share a speaker. For
  // "d" the label wins over the name Anna. "e" has no speaker although others do, and gets a
  // number of its own.
  const auto response =
      converted(R"({"words":[)"
                R"({"word":"a","start":0,"end":1,"speaker":1},)"
                R"({"word":"b","start":1,"end":2,"speaker_label":"speaker_1"},)"
                R"({"word":"c","start":2,"end":3,"speaker":"Anna"},)"
                R"({"word":"d","start":3,"end":4,"speaker":"Anna","speaker_label":"speaker_1"},)"
                R"({"word":"e","start":4,"end":5,"speaker":null}]})");
  EXPECT_EQ(words(response), (std::vector<Spoken>{{"a", 0, 1, "speaker_0"},
                                                  {"b", 1, 2, "speaker_0"},
                                                  {"c", 2, 3, "speaker_1"},
                                                  {"d", 3, 4, "speaker_0"},
                                                  {"e", 4, 5, "speaker_2"}}));
  EXPECT_EQ(words(converted(R"({"words":[{"word":"a","start":0,"end":1},{"word":"b","start":1,"end":2}]})")),
            (std::vector<Spoken>{{"a", 0, 1, "speaker_0"}, {"b", 1, 2, "speaker_0"}}));
}

TEST(OpenAITranscriptTest, SegmentsSpreadTheirWordsEvenlyOverTheirSpan) {
  // An empty word list counts as none, so the segments are used. The three words between 10 and 13
  // get one second each. The blank segment adds no word, and a segment that ends before it starts
  // gives its words no length: both stand at 16.
  const auto response = converted(R"({"words":[],"segments":[)"
                                  R"({"text":"one two three","start":10,"end":13,"speaker":"A"},)"
                                  R"({"text":"four","start":13,"end":14,"speaker":"B"},)"
                                  R"({"text":"  ","start":14,"end":15,"speaker":"C"},)"
                                  R"({"text":"five six","start":16,"end":15,"speaker":"A"}]})");
  EXPECT_EQ(words(response), (std::vector<Spoken>{{"one", 10, 11, "speaker_0"},
                                                  {"two", 11, 12, "speaker_0"},
                                                  {"three", 12, 13, "speaker_0"},
                                                  {"four", 13, 14, "speaker_1"},
                                                  {"five", 16, 16, "speaker_0"},
                                                  {"six", 16, 16, "speaker_0"}}));
  EXPECT_EQ(response.text, "one two three four five six");
}

TEST(OpenAITranscriptTest, DurationIsTheAnswersElseTheLastWordEnd) {
  EXPECT_EQ(converted(R"({"duration":9.5,"words":[{"word":"a","start":0,"end":1}]})").audioDurationSecs, 9.5);
  // The latest end counts, not the end of the word that comes last: the result is 4 and not 2.
  EXPECT_EQ(converted(R"({"words":[{"word":"a","start":0,"end":4},{"word":"b","start":1,"end":2}]})")
                .audioDurationSecs,
            4);
  // Without an explicit duration only words count, so the silent segment's end at 3 is ignored and
  // the duration is 0.
  const auto silent = converted(R"({"segments":[{"text":"","start":0,"end":3,"speaker":"A"}]})");
  EXPECT_EQ(silent.audioDurationSecs, 0);
  EXPECT_TRUE(silent.words.empty());
}

TEST(OpenAITranscriptTest, TheLanguageSettingWinsOverTheAnswer) {
  struct Case {
    std::optional<std::string> setting;
    // Raw JSON, quotes included, because it is pasted into the answer; this lets one row send
    // null.
    std::string answerLanguage;
    std::optional<std::string> code;
  };
  // Names and two-letter codes both become three-letter codes. An unknown name gives no language,
  // while an unknown three-letter code such as "xyz" is kept.
  const Case cases[] = {
      {"cs", R"("english")", "ces"},         {std::nullopt, R"("english")", "eng"},
      {std::nullopt, R"("en")", "eng"},      {std::nullopt, R"("klingon")", std::nullopt},
      {std::nullopt, R"("")", std::nullopt}, {std::nullopt, "null", std::nullopt},
      {std::nullopt, R"("xyz")", "xyz"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        converted(R"({"language":)" + c.answerLanguage + R"(,"words":[{"word":"a","start":0,"end":1}]})",
                  c.setting)
            .languageCode,
        c.code)
        << c.answerLanguage;
}

TEST(OpenAITranscriptTest, AnswersWithoutTimesOrThatDoNotDecodeAreRefused) {
  struct Case {
    std::string name;
    std::string answer;
    Failure failure;
  };
  // noTimes means that the answer was read but cannot be placed in time or given speakers; one
  // segment without a speaker is enough for that. A field of the wrong type, or a required one
  // that is missing, makes the whole answer unreadable, even in segments that the words would have
  // made unnecessary.
  const Case cases[] = {
      {"only text", R"({"text":"hello"})", Failure::noTimes},
      {"empty words, no segments", R"({"text":"hello","words":[]})", Failure::noTimes},
      {"a segment without speaker",
       R"({"segments":[{"text":"a","start":0,"end":1,"speaker":"A"},{"text":"b","start":1,"end":2}]})",
       Failure::noTimes},
      {"empty segments", R"({"segments":[]})", Failure::noTimes},
      {"not JSON", "Hello there", Failure::unreadable},
      {"not an object", R"([{"word":"a","start":0,"end":1}])", Failure::unreadable},
      {"a word without start", R"({"words":[{"word":"a","end":1}]})", Failure::unreadable},
      {"a fractional speaker", R"({"words":[{"word":"a","start":0,"end":1,"speaker":1.5}]})",
       Failure::unreadable},
      {"an object as speaker", R"({"words":[{"word":"a","start":0,"end":1,"speaker":{}}]})",
       Failure::unreadable},
      {"text of the wrong type", R"({"text":3,"words":[{"word":"a","start":0,"end":1}]})",
       Failure::unreadable},
      {"a broken unused segment",
       R"({"words":[{"word":"a","start":0,"end":1}],"segments":[{"start":0,"end":1}]})", Failure::unreadable},
  };
  for (const auto& c : cases) {
    const auto result = OpenAITranscript::body(c.answer, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<Failure>(result)) << c.name;
    EXPECT_EQ(std::get<Failure>(result), c.failure) << c.name;
  }
}

// Two bytes of an answer ("a ") make a word and a spacing element of some 150
// bytes: without a limit a few megabytes of answer would take gigabytes to
// convert and make a raw transcript that the archive never reads back.
TEST(OpenAITranscriptTest, AnAnswerThatMakesARawTranscriptBeyondTheLimitIsRefused) {
  // Both answers describe the same thousand words, once as the text of one segment and once as a
  // list, so the limit is tested on both paths.
  std::string text;
  std::string words;
  for (int index = 0; index < 1000; ++index) {
    text += "a ";
    words += std::string(index == 0 ? "" : ",") + R"({"word":"a","start":0,"end":1})";
  }
  const std::pair<std::string, std::string> answers[] = {
      {"segments", R"({"segments":[{"text":")" + text + R"(","start":0,"end":1000,"speaker":"A"}]})"},
      {"words", R"({"words":[)" + words + "]}"},
  };
  for (const auto& [name, answer] : answers) {
    const auto fitting = OpenAITranscript::body(answer, std::nullopt, std::size_t{1} << 20);
    ASSERT_TRUE(std::holds_alternative<std::string>(fitting)) << name;
    const auto& document = std::get<std::string>(fitting);
    // The limit is inclusive: a document of exactly that size is accepted, and one byte less is
    // refused.
    EXPECT_EQ(OpenAITranscript::body(answer, std::nullopt, document.size()), fitting) << name;
    for (const std::size_t limit : {document.size() - 1, std::size_t{1000}}) {
      const auto refused = OpenAITranscript::body(answer, std::nullopt, limit);
      ASSERT_TRUE(std::holds_alternative<Failure>(refused)) << name << " " << limit;
      EXPECT_EQ(std::get<Failure>(refused), Failure::unreadable) << name << " " << limit;
    }
  }
}

// One segment of millions of words was split whole before the limit was
// looked at: some 30 times the answer's bytes for an answer the limit refuses.
TEST(OpenAITranscriptTest, ASegmentOfMoreWordsThanFitIsRefusedWithoutSplittingItWhole) {
  std::string text;
  // This makes about 8 MB of answer against a limit of 1 MiB for the document.
  for (int index = 0; index < 4'000'000; ++index) text += "a ";
  const auto answer = R"({"segments":[{"text":")" + text + R"(","start":0,"end":1000,"speaker":"A"}]})";
  // Measuring starts only after the answer has been built, so that growth shows what the
  // conversion takes. The bound of 12 times the answer, near 96 MB, leaves room for parsing but
  // not for splitting the whole text into words.
  const test::PeakMemory memory;
  const auto refused = OpenAITranscript::body(answer, std::nullopt, std::size_t{1} << 20);
  ASSERT_TRUE(std::holds_alternative<Failure>(refused));
  EXPECT_EQ(std::get<Failure>(refused), Failure::unreadable);
  EXPECT_LT(memory.growth(), 12 * answer.size());
}

TEST(OpenAITranscriptTest, AnErrorRefusesTimesWhenItNamesTheResponseFormat) {
  struct Case {
    std::string body;
    bool refuses;
  };
  // The message is searched for the format's name, and upper case is accepted there, while `param`
  // must match exactly. Both count only inside an `error` object: the same words in a plain
  // string, at the top level or in a body that is not JSON do not.
  const Case cases[] = {
      {R"({"error":{"message":"Model does not support VERBOSE_JSON output"}})", true},
      {R"({"error":{"message":"Unsupported value for response_format"}})", true},
      {R"({"error":{"param":"response_format","message":"Invalid value"}})", true},
      {R"({"error":{"param":"Response_Format","message":"Invalid value"}})", false},
      {R"({"error":{"message":"diarize is not supported"}})", false},
      {R"({"error":{}})", false},
      {R"({"error":"response_format"})", false},
      {R"({"message":"verbose_json"})", false},
      {"verbose_json is not supported", false},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenAITranscript::refusesTimes(c.body), c.refuses) << c.body;
}

} // namespace
} // namespace velmora
