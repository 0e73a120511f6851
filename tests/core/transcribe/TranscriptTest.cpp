/*
 * Checks how a flat list of recognised words becomes readable turns. baseTurns splits the words by
 * voice, turns joins neighbours shown under one library name and picks the edited, cleaned or raw
 * text for each, and render writes the result as Markdown with its counts. Ranges and cleaned
 * texts refer to base turns by index, so stored corrections fit just as long as the split stays
 * the same. The calls share no state, and each test builds its own words.
 */
#include "core/transcribe/Transcript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

using Names = Transcript::Names;

// The speaker and the times are optional, since words without them still have to find their turn.
Word word(std::string text, std::optional<std::string> speaker, std::optional<double> start = std::nullopt,
          std::optional<double> end = std::nullopt) {
  return {std::move(text), WordKind::word, std::nullopt, start, end, std::move(speaker)};
}
Word space(std::string text = " ") { return {std::move(text), WordKind::spacing}; }
// The event has times and a speaker of its own that no word uses, so a test would notice if it
// opened a turn or was counted.
Word event(std::string text) {
  return {std::move(text), WordKind::audioEvent, std::nullopt, 1.0, 2.0, "speaker_9"};
}

TranscriptResponse response(std::vector<Word> words) {
  TranscriptResponse result;
  result.words = std::move(words);
  return result;
}

TEST(TranscriptTest, MarkdownHasOneBlockPerTurnAndAFinalLineFeed) {
  // Times are cut, not rounded: 3.7 gives 00:00:03, and 3725.2 is 3600 + 2 * 60 + 5, so 01:02:05.
  // The space after Hello falls into the first turn and is trimmed there.
  const auto hello = response({word("Hello", "speaker_0", 3.7), space(), word("Yes", "voice_anna", 3725.2)});
  const auto rendered = Transcript::render(hello, {{"voice_anna", "Anna"}}, {}, std::nullopt, {});
  EXPECT_EQ(rendered.markdown, "**Speaker 1** [00:00:03]\n\nHello\n\n**Anna** [01:02:05]\n\nYes\n");
  EXPECT_EQ(rendered.speakers, 2u);
  EXPECT_EQ(rendered.words, 2u);
}

TEST(TranscriptTest, NoWordsGiveAnEmptyFile) {
  EXPECT_EQ(Transcript::render(response({}), {}, {}, std::nullopt, {}), (Transcript::Rendered{"", 0, 0}));
  EXPECT_TRUE(Transcript::baseTurns(response({space(), event("(music)")})).empty());
}

TEST(TranscriptTest, BaseTurnsFollowTheVoices) {
  const auto base = Transcript::baseTurns(response({
      space("  "),                     // before any turn: dropped
      word("Hi", std::nullopt),        // no speaker yet
      space(),                         //
      word("there", "speaker_1", 1.5), // gives the turn its speaker and start
      event("(laughs)"),               // in no text
      space(),                         // ends up in the earlier turn
      word("Ahoj", "speaker_2", 2.0),  //
      word("!", std::nullopt, 2.5),    // joins the current turn
      {"?", WordKind::other, std::nullopt, 3.0, 3.0, "speaker_1"},
  }));
  // The "?" names speaker_1 but is not of kind word, so it opens no third turn and appears in no
  // text. Base turns keep their trailing space; trimming is left to the displayed turns.
  ASSERT_EQ(base.size(), 2u);
  EXPECT_EQ(base[0], (Transcript::BaseTurn{"speaker_1", 1.5, "Hi there "}));
  EXPECT_EQ(base[1], (Transcript::BaseTurn{"speaker_2", 2.0, "Ahoj!"}));
}

TEST(TranscriptTest, WordsWithoutSpeakersMakeOneUnknownTurn) {
  const auto turns = Transcript::turns(
      response({word("a", std::nullopt, 1), space(), word("b", std::nullopt)}), {}, {}, std::nullopt, {});
  ASSERT_EQ(turns.size(), 1u);
  // Two words, yet one base turn, hence the range {0, 1}. The start comes from the first word, as
  // the second has no time.
  EXPECT_EQ(turns[0], (Transcript::Turn{0, {0, 1}, std::nullopt, "Unknown speaker", 1, "a b"}));
}

TEST(TranscriptTest, SpeakersAreNumberedByFirstAppearance) {
  // speaker_3 is heard first and becomes number 1, whatever its own digits say. speaker_ and
  // speaker_1a do not end in digits alone, so they count as identified voices: 2 numbered and 3
  // identified make 5.
  const auto talk = response({word("a", "speaker_3"), word("b", "speaker_0"), word("c", "speaker_3"),
                              word("d", "speaker_"), word("e", "speaker_1a"), word("f", "voice_x")});
  const auto speakers = Transcript::Speakers::of(talk);
  EXPECT_EQ(speakers.numbers, (std::map<std::string, int>{{"speaker_3", 1}, {"speaker_0", 2}}));
  EXPECT_EQ(speakers.identified, (std::set<std::string>{"speaker_", "speaker_1a", "voice_x"}));
  EXPECT_EQ(speakers.count(), 5u);

  // The local name wins for speaker_0, while the local entry for voice_x has no effect because
  // local names reach numbered speakers alone. speaker_1a counts as a library voice and so takes
  // "Bob".
  const Names names{{"speaker_0", "Global name"}, {"speaker_1a", "Bob"}};
  const Names local{{"speaker_0", "Local name"}, {"voice_x", "Ignored"}};
  std::vector<std::string> labels;
  for (const auto& turn : Transcript::turns(talk, names, local, std::nullopt, {}))
    labels.push_back(turn.label);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Speaker 1", "Local name", "Speaker 1", "speaker_", "Bob", "voice_x"}));
  // An ID that is not in the response is its own label, not an error.
  EXPECT_EQ(speakers.label("never_seen", names, local), "never_seen");
}

TEST(TranscriptTest, UnidentifiedIsSpeakerFollowedByDigitsOnly) {
  for (const auto& id : {"speaker_0", "speaker_12"}) EXPECT_TRUE(Transcript::isUnidentified(id)) << id;
  // Case, beginning and end all matter: a capital S, a leading x, a space before the digit or a
  // letter after it makes the ID an identified voice.
  for (const auto& id : {"speaker_", "speaker_2b", "Speaker_1", "xspeaker_1", "speaker_ 1"})
    EXPECT_FALSE(Transcript::isUnidentified(id)) << id;
}

TEST(TranscriptTest, LibraryVoicesNamedAlikeMergeButNumberedVoicesNever) {
  // "Zoë" once precomposed, once with a combining diaeresis: the same name.
  const Names names{{"voice_a", "Zo\u00eb"}, {"voice_b", "Zoe\u0308"}, {"voice_c", "voice_a"}};
  // These words make base turns 0 to 5. Turns 0 and 1 join under one name; 3 has that name too but
  // is cut off from them by 2. Turns 4 and 5 are numbered speakers and stay apart although both
  // are called Eve. That leaves five displayed turns.
  const auto talk = response({word("One", "voice_a", 1), space(), word("two", "voice_b", 2), space(),
                              word("three", "voice_c", 3), word("four", "voice_a", 4),
                              word("x", "speaker_0", 5), word("y", "speaker_1", 6)});
  const auto turns =
      Transcript::turns(talk, names, {{"speaker_0", "Eve"}, {"speaker_1", "Eve"}}, std::nullopt, {});
  ASSERT_EQ(turns.size(), 5u);
  // A joined turn takes the ID, the spelling of the name and the start from its first base turn.
  EXPECT_EQ(turns[0], (Transcript::Turn{0, {0, 2}, "voice_a", "Zo\u00eb", 1, "One two"}));
  EXPECT_EQ(turns[1].label, "voice_a") << "a voice named like another's ID is not that voice";
  EXPECT_EQ(turns[2].baseTurns, (Transcript::Range{3, 4}));
  EXPECT_EQ(turns[3].label, "Eve");
  EXPECT_EQ(turns[4].label, "Eve");
}

TEST(TranscriptTest, EditsThenCleanedTextThenRawTextDecideATurnsText) {
  // The speakers alternate, so nothing is joined and each displayed turn is exactly one base turn.
  const auto talk = response({word("raw zero ", "speaker_0", 0.5), word("raw one", "speaker_1", 1.5),
                              word("raw two", "speaker_0", 2.5), word("raw three", "speaker_1", 3.5)});
  const std::vector<std::string> cleaned{" clean zero ", "\n", "clean two", "clean three"};
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> cleaned;
    Transcript::Edits edits;
    std::vector<std::string> texts;
    // A turn that is left out does not renumber the others: without turn 1 the IDs are 0, 2 and 3.
    std::vector<std::size_t> ids;
  };
  // The range {2, 4} runs over two speakers and so matches no displayed turn. Such an edit is
  // ignored as a whole, not applied to the part it overlaps.
  const std::vector<Case> cases{
      {"raw", std::nullopt, {}, {"raw zero", "raw one", "raw two", "raw three"}, {0, 1, 2, 3}},
      {"cleaned; a blank turn is left out",
       cleaned,
       {},
       {"clean zero", "clean two", "clean three"},
       {0, 2, 3}},
      {"cleaned of the wrong length is ignored",
       std::vector<std::string>{"a", "b", "c"},
       {},
       {"raw zero", "raw one", "raw two", "raw three"},
       {0, 1, 2, 3}},
      {"edit of exactly one turn's range",
       cleaned,
       {{{2, 3}, "  edited  "}},
       {"clean zero", "edited", "clean three"},
       {0, 2, 3}},
      {"edit of a range no turn covers",
       std::nullopt,
       {{{2, 4}, "edited"}},
       {"raw zero", "raw one", "raw two", "raw three"},
       {0, 1, 2, 3}},
      {"white-space edit is ignored",
       std::nullopt,
       {{{1, 2}, " \n "}},
       {"raw zero", "raw one", "raw two", "raw three"},
       {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts;
    std::vector<std::size_t> ids;
    for (const auto& turn : Transcript::turns(talk, {}, {}, c.cleaned, c.edits)) {
      texts.push_back(turn.text);
      ids.push_back(turn.id);
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST(TranscriptTest, CleanedTextStartsAtItsFirstNonBlankBaseTurn) {
  const Names names{{"voice_a", "Ann"}, {"voice_b", "Ann"}};
  const auto talk = response({word("one", "voice_a", 1), word("two", "voice_b", 2)});
  // The cleanup emptied "one", so the joined turn starts at 2 seconds, where the text that is
  // still shown was spoken.
  const auto turns = Transcript::turns(talk, names, {}, std::vector<std::string>{"", "Two."}, {});
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].start, 2);
  EXPECT_EQ(turns[0].text, "Two.");
  const auto edited =
      Transcript::turns(talk, names, {}, std::vector<std::string>{"", "Two."}, {{{0, 2}, "All"}});
  EXPECT_EQ(edited[0].start, 1) << "an edit starts at the group's start";
}

TEST(TranscriptTest, TimesAreWholeSecondsWithUnlimitedHours) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Negative, NaN and infinite times give zero. 1e30 is held at the largest unsigned 64-bit value,
  // 18446744073709551615 seconds: 5124095576030431 hours take 18446744073709551600 of them and
  // leave 15. Converting such a double straight to an integer would be undefined behaviour.
  const std::vector<Case> cases{
      {3725.9, "01:02:05"},       {-4, "00:00:00"},
      {std::nan(""), "00:00:00"}, {std::numeric_limits<double>::infinity(), "00:00:00"},
      {0.999, "00:00:00"},        {59.99, "00:00:59"},
      {360'000, "100:00:00"},     {1e30, "5124095576030431:00:15"},
  };
  for (const auto& c : cases) EXPECT_EQ(Transcript::hms(c.seconds), c.text) << c.seconds;
}

TEST(TranscriptTest, SpeakersByVoiceOrderByTimeThenWordsThenAppearance) {
  // s_long speaks for 4 seconds; s_words, s_first and s_tie for 1 second each, with 3, 2 and 1
  // words to order them. The word "e" ends before it starts and adds no time: counted as -1 it
  // would drop s_first to 0, behind s_tie. s_untimed has no start, so its time is 0 and it comes
  // last.
  const auto talk =
      response({word("a", "s_first", 0, 1), word("b", "s_long", 1, 5), word("c", "s_words", 5, 6),
                word("d", "s_words", 6, 6), word("e", "s_first", 7, 6), word("f", "s_tie", 8, 9),
                word("g", "s_untimed", std::nullopt, 3), word("h", "s_words")});
  EXPECT_EQ(Transcript::speakersByVoice(talk),
            (std::vector<std::string>{"s_long", "s_words", "s_first", "s_tie", "s_untimed"}));
}

} // namespace
} // namespace velmora
