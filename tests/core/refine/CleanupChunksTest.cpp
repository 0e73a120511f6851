/*
 * Follows spoken turns through the whole cleanup round trip: blank turns drop out, long ones are
 * cut into pieces within a character limit, and pieces are packed into chunks and sent as numbered
 * items. The answer is then read back, checked and joined into one text per turn. The first test
 * traces one conversation through every stage, and the later ones pin the edge cases of a single
 * stage. Pieces carry the index of their turn, while item numbers count within a chunk, so the
 * order of pieces is what ties an answer to its turn. No state is shared between tests.
 */
#include "core/refine/CleanupChunks.h"

#include "RefineTestSupport.h"
#include "support/ThrownBy.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using CleanupChunks::Chunk;
using CleanupChunks::Piece;
using CleanupChunks::Problem;
using test::repeated;
using test::thrownBy;

using Texts = std::vector<std::string>;

// Every piece gets turn index 0, because the checks that use this helper compare texts by their
// position in the chunk and not by turn.
Chunk chunkOf(std::vector<std::string> texts) {
  Chunk chunk;
  for (auto& text : texts) chunk.pieces.push_back({0, std::move(text)});
  return chunk;
}

TEST(CleanupChunksTest, WorkedExampleFromTurnsToCleanedTurns) {
  const Texts turns = {
      "  Hello there. How are you today?  ",
      "   ",
      "so we should move the release to next week because the tests are not ready yet",
      "Okay\u2026 Yes.",
  };
  // The blank turn 1 yields no piece, yet the next one keeps index 2. That turn is cut after
  // "tests", where it holds exactly 60 characters; adding " are" would make 64.
  const auto pieces = CleanupChunks::pieces(turns, 60);
  const std::vector<Piece> expectedPieces = {
      {0, "Hello there. How are you today?"},
      {2, "so we should move the release to next week because the tests"},
      {2, "are not ready yet"},
      {3, "Okay\u2026 Yes."},
  };
  EXPECT_EQ(pieces, expectedPieces);

  // Packing keeps the order and does not cut pieces again. The lengths are 31, 60, 17 and 10: 31 +
  // 60 and 60 + 17 pass the limit of 60, but 17 + 10 fits, so the last two share a chunk although
  // they come from different turns.
  const auto chunks = CleanupChunks::pack(pieces, 60);
  const std::vector<Chunk> expectedChunks = {
      {{expectedPieces[0]}},
      {{expectedPieces[1]}},
      {{expectedPieces[2], expectedPieces[3]}},
  };
  ASSERT_EQ(chunks, expectedChunks);
  EXPECT_EQ(chunks[1].characters(), 60);
  // 17 + 10: the markers and line ends of the message are not counted, and the ellipsis is one
  // character although it takes three bytes in UTF-8.
  EXPECT_EQ(chunks[2].characters(), 27);
  // Items are numbered from 1 within the chunk, so the piece of turn 2 becomes item 1 here.
  EXPECT_EQ(chunks[2].message(), "@@1\nare not ready yet\n@@2\nOkay\u2026 Yes.");

  const auto third = CleanupChunks::validate("```\n@@1\nare not ready yet.\n@@2\nOkay, yes.\n```", chunks[2]);
  EXPECT_EQ(third, (Texts{"are not ready yet.", "Okay, yes."}));

  Texts cleaned = {"Hello there, how are you today?",
                   "So we should move the release to next week as the tests"};
  // The cleaned texts of all chunks are laid end to end in piece order, since assembling matches
  // them to the pieces by position.
  cleaned.insert(cleaned.end(), third.begin(), third.end());
  // Turn 2 gets its two pieces back with one space between them, and the blank turn 1 returns as
  // an empty text, so the result has as many entries as there were turns.
  EXPECT_EQ(
      CleanupChunks::assemble(4, pieces, cleaned),
      (Texts{"Hello there, how are you today?", "",
             "So we should move the release to next week as the tests are not ready yet.", "Okay, yes."}));
}

TEST(CleanupChunksTest, SentencesEndOnlyAtAnEndingCharacterBeforeWhiteSpace) {
  // The point in "3.5" and the one before the closing quote do not end a sentence, because no
  // white space follows them directly. In "what?!" the cut comes after the last mark for the same
  // reason.
  const struct {
    std::string text;
    Texts sentences;
  } cases[] = {
      {"Hi.  Bye.", {"Hi.", "Bye."}},
      {"Wait\u2026 what?! Go", {"Wait\u2026", "what?!", "Go"}},
      {"So... next", {"So...", "next"}},
      {"It rose 3.5 percent", {"It rose 3.5 percent"}},
      {"\"Stop.\" she said", {"\"Stop.\" she said"}},
      {"a.\r\nb.", {"a.", "b."}},               // CR LF is one white-space character
      {"a.\u00A0b", {"a.", "b"}},               // no-break space is white space
      {"Done.\n\n\nNext.", {"Done.", "Next."}}, // the rest of the run is trimmed
      {"   ", {}},
  };
  for (const auto& [text, sentences] : cases) EXPECT_EQ(CleanupChunks::sentences(text), sentences) << text;
}

TEST(CleanupChunksTest, SplitJoinsSentencesAndWordsGreedilyWithinTheLimit) {
  // 130 characters without a space cannot be cut between words, so at a limit of 60 the word is
  // cut into 60, 60 and 10. The remainder of 10 then takes " and after" and makes 20.
  const auto longWord = repeated("x", 130);
  // A text over the limit loses its original spacing: "Hi.  Bye." has 9 characters, and rejoined
  // with one space it has 8. At a limit of 8 it stays one part, at 7 it becomes two. A sentence
  // that is too long by itself is filled word by word: "three four" has 10 characters, so it is
  // cut at a limit of 9.
  const struct {
    std::string text;
    std::int64_t limit;
    Texts parts;
  } cases[] = {
      {repeated("a", 60), 60, {repeated("a", 60)}},
      {"", 5, {""}},
      {"Hi.  Bye.", 9, {"Hi.  Bye."}}, // within the limit: untouched
      {"Hi.  Bye.", 8, {"Hi. Bye."}},
      {"Hi.  Bye.", 7, {"Hi.", "Bye."}},
      {"one two\nthree four", 9, {"one two", "three", "four"}},
      {"Before it. " + longWord + " and after",
       60,
       {"Before it.", repeated("x", 60), repeated("x", 60), repeated("x", 10) + " and after"}},
      // Characters, not bytes: each of these is one character.
      {repeated("e\u0301", 3), 3, {repeated("e\u0301", 3)}},
      {"\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD a", 2, {"\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD", "a"}},
  };
  for (const auto& [text, limit, parts] : cases)
    EXPECT_EQ(CleanupChunks::split(text, limit), parts) << text << " / " << limit;
  EXPECT_EQ(CleanupChunks::split(repeated("a", 61), 60), (Texts{repeated("a", 60), "a"}));
}

TEST(CleanupChunksTest, PiecesKeepTurnIndexesAndPackFillsChunksUpToTheLimit) {
  // Turns 0 and 1 are blank and leave no piece, so the first index is 2. The six characters of
  // turn 4 give pieces of 5 and 1, both with index 4.
  const auto pieces =
      CleanupChunks::pieces({"", " \n", repeated("a", 5), repeated("b", 5), repeated("c", 6)}, 5);
  const std::vector<Piece> expected = {
      {2, repeated("a", 5)}, {3, repeated("b", 5)}, {4, repeated("c", 5)}, {4, "c"}};
  EXPECT_EQ(pieces, expected);

  EXPECT_TRUE(CleanupChunks::pack({}, 5).empty());
  const auto chunks = CleanupChunks::pack(pieces, 5);
  ASSERT_EQ(chunks.size(), 4u); // pieces of exactly the limit each fill a chunk
  // The single "c" cannot join the piece before it, although both belong to turn 4, because 5 + 1
  // is over the limit.
  EXPECT_EQ(chunks[3].pieces, (std::vector<Piece>{{4, "c"}}));
  // A piece longer than the limit gets a chunk of its own.
  const auto oversize = CleanupChunks::pack({{0, "ab"}, {1, "cdefgh"}, {2, "i"}}, 5);
  // Neither neighbour fits beside the piece of 6 characters, so the order is kept with three
  // chunks and the long piece is passed on whole.
  ASSERT_EQ(oversize.size(), 3u);
  EXPECT_EQ(oversize[1].characters(), 6);
  EXPECT_EQ(Chunk{}.message(), "");
}

TEST(CleanupChunksTest, ItemNumberReadsOnlyTheMarkerAndAFewAsciiDigits) {
  // An empty number means that the line is not a marker line and counts as text. White space may
  // surround the marker but not separate it from its digits. Nine digits are read, leading zeros
  // included, and ten are refused. Zero is read as a number, because judging the numbering is left
  // to the parser.
  const struct {
    std::string line;
    std::optional<std::int64_t> number;
  } cases[] =
      {
          {"@@1", 1},           {"  @@12 \t", 12}, {"@@007", 7},     {"@@0", 0},
          {"@@000000001", 1},   {"@@ 12", {}},     {"@@12a", {}},    {"@@", {}},
          {"@@1234567890", {}}, {"@@-1", {}},      {"@@\u0661", {}}, // an Arabic-Indic digit
          {"x@@1", {}},         {"@1", {}},
      };
  for (const auto& [line, number] : cases) EXPECT_EQ(CleanupChunks::itemNumber(line), number) << line;
}

TEST(CleanupChunksTest, ParseReadsItemsThroughLineEndsBlankLinesAndACodeFence) {
  const Texts expected = {"First line.\n  indented", "Second."};
  // All four answers must give the same two texts. Blank lines around an item go, while the line
  // break and the indentation inside it stay. The fence may name a language, and "@@02" counts as
  // item 2.
  const std::string answers[] = {
      "@@1\nFirst line.\n  indented\n@@2\nSecond.",
      "\r\n  \r\n```text\r\n@@1\r\nFirst line.\r\n  indented\r\n\r\n@@2\r\nSecond.\r\n```\r\n\n",
      "\n\n@@1\n\nFirst line.\n  indented\n\n@@2\nSecond.\n\n",
      "@@1\r\r\nFirst line.\n  indented\n@@02\nSecond.",
  };
  for (const auto& answer : answers) EXPECT_EQ(CleanupChunks::parse(answer, 2), expected) << answer;

  // An item without text is still an item: it gives an empty string and keeps its place, so the
  // texts after it do not move up.
  EXPECT_EQ(CleanupChunks::parse("@@1\n@@2\nkept", 2), (Texts{"", "kept"}));
  // CR CR LF: the pair becomes LF, then the line loses its last CR.
  EXPECT_EQ(CleanupChunks::parse("@@1\na\r\r\nb", 1), (Texts{"a\nb"}));
  EXPECT_TRUE(CleanupChunks::parse("", 0).empty());
  EXPECT_TRUE(CleanupChunks::parse(" \n ", 0).empty());
}

TEST(CleanupChunksTest, ParseRefusesAnswersThatAreNotTheNumberedItems) {
  // The description tells how many items were found, not their numbers, so items 1, 2, 2 read as
  // "got 3" although three were expected. "@@2 and more" is no marker line because of the words
  // after the number; it stays in the text of item 1, where the marker is then refused.
  const struct {
    std::string answer;
    std::int64_t count;
    Problem problem;
    std::string description;
  } cases[] = {
      {"@@1\na\n@@2\nb\n@@2\nc", 3, Problem::numbers(3, {1, 2, 2}), "expected items 1 to 3, got 3"},
      {"@@1\na\n@@2\nb", 3, Problem::numbers(3, {1, 2}), "expected items 1 to 3, got 2"},
      {"@@2\na\n@@1\nb", 2, Problem::numbers(2, {2, 1}), "expected items 1 to 2, got 2"},
      {"@@1\na", 0, Problem::numbers(0, {1}), "expected items 1 to 0, got 1"},
      {"Here you go:\n@@1\na", 1, Problem::textOutsideItems(), "text outside the items"},
      // Text outside the items is found before the numbering is looked at.
      {"Sure\n@@1\na", 2, Problem::textOutsideItems(), "text outside the items"},
      // A closing fence with more text is no fence.
      {"```\n@@1\na\n``` done", 1, Problem::textOutsideItems(), "text outside the items"},
      {"@@1\na\n@@2 and more\n@@2\nb", 2, Problem::markerInText(1), "item 1 holds the marker"},
      {"@@1\na\n@@2\nsee @@3", 2, Problem::markerInText(2), "item 2 holds the marker"},
  };
  for (const auto& [answer, count, problem, description] : cases) {
    const auto thrown = thrownBy<Problem>([&] { CleanupChunks::parse(answer, count); });
    EXPECT_EQ(thrown, problem) << answer;
    EXPECT_EQ(thrown.description(), description);
  }
}

TEST(CleanupChunksTest, LengthCheckAllowsFourTenthsToSixFifthsFromTwoHundredCharacters) {
  // An empty value means that the lengths pass. From 200 characters, 80 is 400 per mille and 240
  // is 1200, and both bounds are allowed. The reported value is rounded: 119 of 300 is 396.67 and
  // becomes 397. With 199 characters even an empty result passes.
  const struct {
    std::size_t before;
    std::size_t after;
    std::optional<std::int64_t> perMille;
  } cases[] = {
      {199, 0, {}},   {199, 1000, {}},  {200, 79, 395},  {200, 80, {}},
      {200, 240, {}}, {200, 241, 1205}, {300, 119, 397}, {1000, 1201, 1201},
  };
  for (const auto& [before, after, perMille] : cases) {
    const auto original = chunkOf({repeated("a", before)});
    // The cleaned letter takes two bytes in UTF-8, so counting bytes would show here: 240
    // characters would look like 480 and fail, and 79 would look like 158 and pass.
    const Texts cleaned = {repeated("\u00E9", after)};
    if (perMille)
      EXPECT_EQ(thrownBy<Problem>([&] { CleanupChunks::checkLength(original, cleaned); }),
                Problem::length(*perMille))
          << before << " -> " << after;
    else
      EXPECT_NO_THROW(CleanupChunks::checkLength(original, cleaned)) << before << " -> " << after;
  }
  // The whole chunk counts: two pieces of 100 each.
  EXPECT_EQ(thrownBy<Problem>([] {
              // Each piece alone is below 200 characters and would not be checked. Together they
              // have 200, and 2 characters left of 200 are 10 per mille.
              CleanupChunks::checkLength(chunkOf({repeated("a", 100), repeated("b", 100)}), {"a", "b"});
            }).description(),
            "cleaned length 10 per mille of the original");
}

TEST(CleanupChunksTest, GrowthCheckGivesEachItemItsAllowance) {
  const auto original = chunkOf({repeated("a", 10), repeated("b", 100), "c"});
  // Each text sits at its bound, which fits six fifths of the original plus 20 characters: 10
  // gives 32, 100 gives 140 and 1 gives 21. The fixed part lets very short items change freely.
  EXPECT_NO_THROW(
      CleanupChunks::checkGrowth(original, {repeated("a", 32), repeated("b", 140), repeated("c", 21)}));
  EXPECT_EQ(thrownBy<Problem>([&] { CleanupChunks::checkGrowth(original, {repeated("a", 33)}); }),
            Problem::grown(1));
  // The first grown item decides.
  const auto thrown = thrownBy<Problem>([&] {
    // Items 2 and 3 are both one character over, and the lower number is reported.
    CleanupChunks::checkGrowth(original, {"a", repeated("b", 141), repeated("c", 22)});
  });
  EXPECT_EQ(thrown, Problem::grown(2));
  EXPECT_EQ(thrown.description(), "item 2 grew beyond the allowance");
  // Fewer cleaned texts than pieces: only the ones present are checked.
  EXPECT_NO_THROW(CleanupChunks::checkGrowth(original, {}));
}

TEST(CleanupChunksTest, ValidateReportsTheFirstProblemInTheCheckOrder) {
  // 150 + 50 makes exactly 200 characters, the smallest chunk whose length is checked, so an
  // answer can fail several checks at once.
  const auto chunk = chunkOf({repeated("a", 150), repeated("b", 50)});
  // Numbering before the marker and the length.
  EXPECT_EQ(thrownBy<Problem>([&] { CleanupChunks::validate("@@1\n@@", chunk); }), Problem::numbers(2, {1}));
  // The marker before the length.
  EXPECT_EQ(thrownBy<Problem>([&] { CleanupChunks::validate("@@1\nx @@\n@@2\ny", chunk); }),
            Problem::markerInText(1));
  // The length before growth: item 2 grew, and so did the chunk as a whole.
  EXPECT_EQ(thrownBy<Problem>([&] {
              // 50 + 200 is 250 of 200 characters, or 1250 per mille. Item 2 is also far beyond
              // its allowance of 80.
              CleanupChunks::validate("@@1\n" + repeated("a", 50) + "\n@@2\n" + repeated("b", 200), chunk);
            }),
            Problem::length(1250));
  EXPECT_EQ(thrownBy<Problem>([&] {
              // The total of 181 is 905 per mille and passes, so the one character that item 2 has
              // over 80 is what decides.
              CleanupChunks::validate("@@1\n" + repeated("a", 100) + "\n@@2\n" + repeated("b", 81), chunk);
            }),
            Problem::grown(2));
  EXPECT_EQ(CleanupChunks::validate("@@1\n" + repeated("a", 140) + "\n@@2\n" + repeated("b", 80), chunk),
            (Texts{repeated("a", 140), repeated("b", 80)}));
}

TEST(CleanupChunksTest, AssembleSkipsEmptyItemsAndPiecesOutsideTheTurns) {
  const std::vector<Piece> pieces = {{0, "a"}, {0, "b"}, {1, "c"}, {2, "d"}, {5, "e"}, {2, "f"}};
  // There are five cleaned texts for six pieces, so the last piece adds nothing to turn 2. The
  // empty text of turn 1 adds no space, and "E" is dropped because turn 5 lies outside the three
  // turns asked for.
  EXPECT_EQ(CleanupChunks::assemble(3, pieces, {"A", "B", "", "D", "E"}), (Texts{"A B", "", "D"}));
  EXPECT_EQ(CleanupChunks::assemble(2, {}, {}), (Texts{"", ""}));
  EXPECT_TRUE(CleanupChunks::assemble(0, pieces, {"A"}).empty());
}

} // namespace
} // namespace velmora
