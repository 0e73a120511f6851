#include "core/archive/TitleText.h"
#include "core/archive/SummaryAnswer.h"
#include "core/foundation/Unicode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

std::string repeated(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(TitleTextTest, CleanTakesOffMarkdownQuotesAndAFinalFullStop) {
  const struct {
    const char* title;
    const char* cleaned;
  } cases[] = {
      {"## **\u201CWeekly sync.\u201D**", "Weekly sync"},
      {"> - \u2018Budget review\u2019", "Budget review"},
      {"__Roadmap__", "Roadmap"},
      {"_Roadmap_", "Roadmap"},
      {"___x", "_x"},
      {"Title...", "Title..."},
      {"\u00ABTitle\u00BB.", "\u00ABTitle\u00BB"},
      {"\u00ABQuoted\u00BB and \u00ABagain\u00BB", "Quoted\u00BB and \u00ABagain"},
      {"**", ""},
      {"`code` *and* text", "code and text"},
      {"  Two \n lines \t here  ", "Two lines here"},
      {"+ - Item", "Item"},
      {"Cafe\u0301", "Caf\u00E9"},
      {"\"", "\""},
  };
  for (const auto& c : cases) EXPECT_EQ(TitleText::clean(c.title), c.cleaned) << c.title;
}

// Answers of a model can open with any number of markers; every round of
// the rules still takes off what it should.
TEST(TitleTextTest, CleanTakesOffLongRunsOfMarkers) {
  const struct {
    std::string title;
    std::string cleaned;
  } cases[] = {
      {repeated("- + ", 2000) + "Title", "Title"},
      {repeated("> # ", 2000) + "Title.", "Title"},
      {repeated("\u201C", 3000) + "Title" + repeated("'", 3000), "Title"},
      {repeated("_ ", 2000) + "Title" + repeated(" _", 2000), "Title"},
      {repeated("*", 4000) + repeated("_", 4001) + "Title" + repeated("`", 4000), "_Title"},
      {repeated("- ", 3000) + "\u00ABTitle\u00BB and more", "\u00ABTitle\u00BB and more"},
      // A space that begins or ends a character goes on its own; the rest of
      // that character stays.
      {"# \u0301Title", "\u0301Title"},
      {"\u201CTitle \u0600 \u201D", "Title \u0600"},
  };
  for (const auto& c : cases) EXPECT_EQ(TitleText::clean(c.title), c.cleaned) << c.title.substr(0, 40);
}

TEST(TitleTextTest, CleanNeverCutsAndIsValidCountsCharacters) {
  const auto longTitle = std::string(200, 'x');
  EXPECT_EQ(TitleText::clean(longTitle), longTitle);
  EXPECT_FALSE(TitleText::isValid(longTitle));
  EXPECT_FALSE(TitleText::isValid(""));
  EXPECT_TRUE(TitleText::isValid(repeated("\U0001F600", 120)));
  EXPECT_FALSE(TitleText::isValid(repeated("\U0001F600", 121)));
  EXPECT_TRUE(TitleText::isValid(" "));
}

TEST(TitleTextTest, FolderSafeReplacesSeparatorsAndTrimsDotsAndSpaces) {
  const struct {
    const char* title;
    const char* safe;
  } cases[] = {
      {"Q3: plan / budget", "Q3 plan budget"},
      {"...Notes...", "Notes"},
      {"a\tb\nc", "a b c"},
      {"a\r\nb\x7F c", "a b c"},
      {"a.b", "a.b"},
      {"x\u0085y\u0007z", "x y z"},
      {"Caf\u0065\u0301 \U0001F600 \u4F1A\u8B70!", "Caf\u00E9 \U0001F600 \u4F1A\u8B70!"},
      {". / :", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TitleText::folderSafe(c.title), c.safe) << c.title;
}

TEST(TitleTextTest, FolderSafeCutsTo80CharactersAtTheLastSpace) {
  const auto spaced = std::string(10, 'a') + " " + std::string(74, 'b') + " " + std::string(14, 'c');
  ASSERT_EQ(spaced.size(), 100u);
  EXPECT_EQ(TitleText::folderSafe(spaced), std::string(10, 'a'));
  EXPECT_EQ(TitleText::folderSafe(std::string(100, 'x')), std::string(80, 'x'));
  // A space right after the 80th character still counts.
  EXPECT_EQ(TitleText::folderSafe(std::string(80, 'x') + " tail"), std::string(80, 'x'));
}

// The folder name follows the title on every renaming pass, so the
// folder-safe form of a folder-safe form must be itself.
TEST(TitleTextTest, FolderSafeIsAFixedPoint) {
  const std::vector<std::string> pieces = {
      " ",      ".",      "..",     "/",      ":",      "\x01",   "\t",     "\n",         "\u0085",
      "\u00A0", "\u2028", "\u0301", "\u0595", "\u0600", "\u200D", "\xD6",   "\U0001F600", "\U0001F1E9",
      "\u4F1A", "a",      "Z",      "e",      "_",      "-",      "\u00AB", "\u00BB"};
  std::mt19937 random(20250401);
  std::vector<std::string> titles = {"\x20\x2E\x2E\x01\xD6\x95\x01"};
  for (int i = 0; i < 1500; ++i) {
    std::string title;
    const auto count = std::uniform_int_distribution<int>(0, 30)(random);
    for (int j = 0; j < count; ++j) {
      const auto& piece = pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
      // Now and then a long run, so that titles are cut too.
      title += random() % 10 == 0 ? repeated(piece, 30) : piece;
    }
    titles.push_back(title);
  }
  for (const auto& title : titles) {
    const auto safe = TitleText::folderSafe(title);
    ASSERT_EQ(TitleText::folderSafe(safe), safe) << "title bytes: " << testing::PrintToString(title);
    EXPECT_LE(safe.size(), TitleText::maxFolderBytes);
    EXPECT_EQ(safe.find_first_of("/:\t\n\x01"), std::string::npos);
    if (safe.empty()) continue;
    const auto characters = Unicode::graphemeClusters(safe);
    EXPECT_LE(characters.size(), TitleText::maxFolderCharacters);
    EXPECT_TRUE(characters.front() != "." && characters.back() != "." && safe.front() != ' ' &&
                safe.back() != ' ')
        << testing::PrintToString(safe);
  }
}

// A folder name holds 255 bytes here: 80 characters of a three-byte script,
// or of long emoji sequences, with the identity in front would not fit.
TEST(TitleTextTest, FolderSafeStaysWithinTheByteLimitAtCharacterBoundaries) {
  const std::string kanji = "\u4F1A"; // 3 bytes
  const std::string family =
      "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"; // 25 bytes, 1 character
  EXPECT_EQ(TitleText::folderSafe(repeated(kanji, 80)), repeated(kanji, 66));
  EXPECT_EQ(TitleText::folderSafe(repeated(family, 10)), repeated(family, 8));
  // With spaces the cut falls before the last space that fits.
  const auto word = repeated(kanji, 9);
  const auto words = repeated(word + " ", 8);
  EXPECT_EQ(TitleText::folderSafe(words), repeated(word + " ", 6) + word);
  for (const auto& title : {repeated(kanji, 80), repeated(family, 10), words}) {
    const auto safe = TitleText::folderSafe(title);
    EXPECT_LE(safe.size(), TitleText::maxFolderBytes);
    EXPECT_LE(std::string("2025-03-03_0905-99 ").size() + safe.size(), 255u - 20u);
  }
}

TEST(SummaryAnswerTest, SplitsTitleFromSummaryAtTheFirstLineFeed) {
  EXPECT_EQ(SummaryAnswer::parse("Title\n\nSummary text"), (SummaryAnswer{"Title", "Summary text"}));
  EXPECT_EQ(SummaryAnswer::parse("  ## Title.  \n\n- point one\n- point two\n\n"),
            (SummaryAnswer{"Title", "- point one\n- point two"}));
  const struct {
    std::string answer;
  } refused[] = {
      {"Title"},
      {"**\n\nSummary"},
      {std::string(121, 'x') + "\n\nSummary"},
      {"Title\r\nSummary"},
      {"Title\n   \n"},
      {""},
  };
  for (const auto& c : refused) EXPECT_EQ(SummaryAnswer::parse(c.answer), std::nullopt) << c.answer;
  EXPECT_EQ(SummaryAnswer::parse(repeated("> \"", 3000) + "Title" + repeated("\"", 3000) + "\n\nSummary"),
            (SummaryAnswer{"Title", "Summary"}));
}

// The name every volume takes: the characters FAT, exFAT and NTFS refuse go,
// the rest of the folder-name rules hold, and nothing else changes.
TEST(TitleTextTest, PortableFolderSafeDropsWhatVolumesRefuseAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"Plan A", "Plan A"},
      {"What now?", "What now"},
      {"\"Quoted\" <draft> a|b c*d e\\f", "Quoted draft a b c d e f"},
      {"P\u0159ehled? \u4F1A\u8B70", "P\u0159ehled \u4F1A\u8B70"},
      {"Notes ?.", "Notes"},
      {"???", ""},
  };
  for (const auto& [suffix, portable] : cases) {
    EXPECT_EQ(TitleText::portableFolderSafe(suffix), portable) << suffix;
    EXPECT_TRUE(TitleText::standsFor(portable.empty() ? std::nullopt : std::optional(portable), suffix))
        << suffix;
  }
  EXPECT_TRUE(TitleText::standsFor(std::nullopt, std::nullopt));
  EXPECT_FALSE(TitleText::standsFor(std::string("What"), std::string("What now?")));
  EXPECT_FALSE(TitleText::standsFor(std::string("What now"), std::nullopt));
  EXPECT_FALSE(TitleText::standsFor(std::nullopt, std::string("What now?")));
}

} // namespace
} // namespace velmora
