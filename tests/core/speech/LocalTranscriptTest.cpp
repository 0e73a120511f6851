/*
 * Checks how words recognised on this machine are written as the same JSON transcript that
 * parseTranscript reads. One overload of body takes words that already carry a voice; the other
 * takes plain words and speaker segments, and first gives each word a voice. Both clamp times,
 * turn leading white space into spacing elements and number the speakers. The language tables that
 * translate between the recogniser's codes and the ISO 639 codes are tested at the end.
 */
#include "core/speech/LocalTranscript.h"
#include "core/speech/TranscriptResponse.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Reads the document back through the real parser and leaves out spacing elements, so the result
// has one entry for each spoken word.
std::vector<std::string> speakerIDs(const std::string& body) {
  std::vector<std::string> ids;
  for (const auto& word : parseTranscript(body, std::nullopt).words)
    if (word.kind == WordKind::word) ids.push_back(word.speakerID.value_or("none"));
  return ids;
}

TEST(LocalTranscriptTest, NoWordsGiveAnEmptyTranscript) {
  EXPECT_EQ(LocalTranscript::body(std::vector<RecognizedWord>{}, {}, "de", 12.5),
            R"({"language_code":"deu","text":"","audio_duration_secs":12.5,"words":[]})");
  // Without a language the key is left out altogether, not written as null or as an empty string.
  EXPECT_EQ(LocalTranscript::body(std::vector<SpokenWord>{}, std::nullopt, 0),
            R"({"text":"","audio_duration_secs":0.0,"words":[]})");
}

TEST(LocalTranscriptTest, WordsAreJoinedWithSpacingOnlyWhereTheyBeginWithWhiteSpace) {
  // The space before "Hello" is dropped because no word precedes it. The one before "world"
  // becomes an element of its own that fills the gap from 1.0 to 1.25. "!" begins without a space
  // and so follows directly.
  const std::vector<SpokenWord> spoken{
      {{" Hello", 0.5, 1.0}, 7}, {{" world", 1.25, 1.75}, 7}, {{"!", 1.75, 2.0}, 7}};
  EXPECT_EQ(LocalTranscript::body(spoken, "eng", 3),
            R"({"language_code":"eng","text":"Hello world!","audio_duration_secs":3.0,"words":[)"
            R"({"text":"Hello","type":"word","start":0.5,"end":1.0,"speaker_id":"speaker_0"},)"
            R"({"text":" ","type":"spacing","start":1.0,"end":1.25,"speaker_id":"speaker_0"},)"
            R"({"text":"world","type":"word","start":1.25,"end":1.75,"speaker_id":"speaker_0"},)"
            R"({"text":"!","type":"word","start":1.75,"end":2.0,"speaker_id":"speaker_0"}]})");
}

TEST(LocalTranscriptTest, SpeakersAreNumberedByFirstAppearanceOfTheWordsKept) {
  // Voice 42 comes first and becomes speaker_0. The blank word of voice 5 is dropped before the
  // numbering, so voice 9 gets speaker_1 and no number is skipped.
  const std::vector<SpokenWord> spoken{
      {{" one", 0, 1}, 42}, {{"  \n", 1, 2}, 5}, {{" two", 2, 3}, 9}, {{" three", 3, 4}, 42}};
  const auto body = LocalTranscript::body(spoken, std::nullopt, 10);
  EXPECT_EQ(speakerIDs(body), (std::vector<std::string>{"speaker_0", "speaker_1", "speaker_0"}));
  // The spacing before a new voice belongs to the word before it.
  const auto words = parseTranscript(body, std::nullopt).words;
  // Three words and the two spacings between them. The first spacing runs from the end of "one" to
  // the start of "two", across the time of the dropped blank word.
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[1].kind, WordKind::spacing);
  EXPECT_EQ(words[1].speakerID, "speaker_0");
  EXPECT_EQ(words[1].start, 1.0);
  EXPECT_EQ(words[1].end, 2.0);
}

TEST(LocalTranscriptTest, WordTimesAreClampedToTheAudio) {
  struct Case {
    std::string name;
    RecognizedWord word;
    double duration;
    double start;
    double end;
  };
  // Times are held between 0 and the duration, and the end never comes before the start: 5 to 4
  // becomes 5 to 5. A negative duration counts as 0, which moves both times to 0.
  const Case cases[] = {
      {"negative start", {"a", -1, 2}, 10, 0, 2},   {"end beyond the audio", {"a", 8, 12}, 10, 8, 10},
      {"end before start", {"a", 5, 4}, 10, 5, 5},  {"no audio", {"a", 3, 4}, 0, 0, 0},
      {"negative duration", {"a", 3, 4}, -2, 0, 0},
  };
  for (const auto& c : cases) {
    const auto words =
        parseTranscript(LocalTranscript::body({{c.word, 0}}, std::nullopt, c.duration), std::nullopt).words;
    ASSERT_EQ(words.size(), 1u) << c.name;
    EXPECT_EQ(words[0].start, c.start) << c.name;
    EXPECT_EQ(words[0].end, c.end) << c.name;
  }
}

TEST(LocalTranscriptTest, EachWordGoesToTheSegmentItOverlapsMostElseToTheNearest) {
  struct Case {
    std::string name;
    std::vector<SpeakerSegment> segments;
    RecognizedWord word;
    // The voices of a first word at 0.1 to 0.2 s and of `word`.
    std::int64_t firstVoice;
    std::int64_t voice;
  };
  // For a word from 1 to 2, segments that meet at 1.2 overlap it by 0.2 and 0.8, so the second
  // wins. Without any overlap the gap decides: 1.2 to 1.5 is 0.2 after one segment and 0.1 before
  // the other in the last row. The ties use halves and quarters, which a double holds exactly, so
  // rounding cannot break them.
  const Case cases[] = {
      {"no segment", {}, {" a", 1, 2}, 0, 0},
      {"one segment, far away", {{4, 50, 60}}, {" a", 1, 2}, 4, 4},
      {"larger overlap", {{1, 0, 1.2}, {2, 1.2, 5}}, {" a", 1, 2}, 1, 2},
      {"equal overlap: the earlier", {{1, 0, 1.5}, {2, 1.5, 5}}, {" a", 1, 2}, 1, 1},
      {"in a pause: the nearer", {{1, 0, 1}, {2, 2.5, 5}}, {" a", 1.2, 1.5}, 1, 1},
      {"equally near: the earlier", {{1, 0, 1}, {2, 2, 5}}, {" a", 1.25, 1.75}, 1, 1},
      {"the nearer is later", {{1, 0, 1}, {2, 1.6, 5}}, {" a", 1.2, 1.5}, 1, 2},
  };
  for (const auto& c : cases) {
    // Speakers are numbered by first appearance, so a word alone would be speaker_0 whatever its
    // voice. This earlier word takes that number and makes a wrong choice visible.
    const RecognizedWord first{"first", 0.1, 0.2};
    EXPECT_EQ(
        LocalTranscript::body({first, c.word}, c.segments, "en", 100),
        LocalTranscript::body(std::vector<SpokenWord>{{first, c.firstVoice}, {c.word, c.voice}}, "eng", 100))
        << c.name;
  }
}

TEST(LocalTranscriptTest, LanguageCodesTranslateBetweenTheTables) {
  struct Case {
    std::string input;
    std::string whisper;
    std::optional<std::string> two;
    std::string three;
  };
  // Input is matched without regard to case. A language without a two-letter code gives none, and
  // a code that the tables don't hold, such as "qq" or "auto", passes through.
  const Case cases[] = {
      {"CS", "cs", "cs", "ces"},
      {"ces", "cs", "cs", "ces"},
      {"cmn", "zh", "zh", "cmn"},
      {"jav", "jw", "jv", "jav"},
      {"jv", "jv", "jv", "jav"},
      {"jw", "jw", "jv", "jav"},
      {"haw", "haw", std::nullopt, "haw"},
      {"yue", "yue", std::nullopt, "yue"},
      {"zho", "zho", std::nullopt, "zho"},
      {"qq", "qq", std::nullopt, "qq"},
      {"auto", "auto", std::nullopt, "auto"},
      {"EN", "en", "en", "eng"},
      {"eng", "en", "en", "eng"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocalTranscript::whisperLanguage(c.input), c.whisper) << c.input;
    EXPECT_EQ(LocalTranscript::iso639_1(c.input), c.two) << c.input;
    EXPECT_EQ(LocalTranscript::iso639_3(c.input), c.three) << c.input;
  }
  EXPECT_EQ(LocalTranscript::iso639_3FromWhisperName("English"), "eng");
  EXPECT_EQ(LocalTranscript::iso639_3FromWhisperName("javanese"), "jav");
  EXPECT_EQ(LocalTranscript::iso639_3FromWhisperName("haitian creole"), "hat");
  EXPECT_EQ(LocalTranscript::iso639_3FromWhisperName("klingon"), std::nullopt);
}

TEST(LocalTranscriptTest, EveryWhisperLanguageHasAThreeLetterCodeThatLeadsBack) {
  // The exact sizes make an added or lost table entry fail here, so they must change together with
  // the tables.
  EXPECT_EQ(LocalTranscript::whisperNames().size(), 100u);
  EXPECT_EQ(LocalTranscript::iso639_3Codes().size(), 101u);
  for (const auto& [name, code] : LocalTranscript::whisperNames()) {
    const auto three = LocalTranscript::iso639_3FromWhisperName(name);
    ASSERT_TRUE(three) << name;
    EXPECT_EQ(three->size(), 3u) << name;
    // The recogniser knows Javanese by a code of its own.
    EXPECT_EQ(LocalTranscript::whisperLanguage(*three), code == "jv" ? "jw" : code) << name;
  }
}

} // namespace
} // namespace velmora
