/*
 * Pins the wording and shape of the two prompt templates and the step that turns a language code
 * into the name put into them. The first test measures the raw templates and compares chosen
 * lines, the second checks the code-to-name step alone, and the third checks the filled texts,
 * where both meet. Two helpers cut a text into lines and count a placeholder, so that a failure
 * points to one line or place instead of the whole text.
 */
#include "core/refine/RefineInstructions.h"

#include "core/foundation/Unicode.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora {
namespace {

// Empty lines are kept, so an index is a line position: "a\n\nb" gives three entries, the second
// one empty. The part after the last break is added as well, so an empty text gives one empty
// line.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto end = text.find('\n'); end != std::string_view::npos;
       start = end + 1, end = text.find('\n', start))
    lines.emplace_back(text.substr(start, end - start));
  lines.emplace_back(text.substr(start));
  return lines;
}

// The search goes on one byte after each hit, so overlapping hits count too: "aa" is found twice
// in "aaa".
std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto found = text.find(part); found != std::string_view::npos; found = text.find(part, found + 1))
    ++count;
  return count;
}

TEST(RefineInstructionsTest, TemplatesHaveTheirExactShape) {
  const struct {
    std::string_view text;
    std::size_t bytes;
    std::size_t characters;
    std::size_t lines;
  } cases[] = {
      {RefineInstructions::cleanupTemplate, 1808, 1803, 21},
      {RefineInstructions::summaryTemplate, 1302, 1302, 8},
  };
  for (const auto& [text, bytes, characters, lines] : cases) {
    EXPECT_EQ(text.size(), bytes);
    // The cleanup text has five more bytes than characters: three accented letters in its Czech
    // examples take two bytes each and its one ellipsis takes three, 1 + 1 + 1 + 2 = 5.
    EXPECT_EQ(Unicode::graphemeCount(text), characters);
    EXPECT_EQ(linesOf(text).size(), lines);
    EXPECT_EQ(occurrences(text, "{language}"), 2u);
    EXPECT_EQ(text.find_first_of("\r\t"), std::string_view::npos);
    EXPECT_NE(text.back(), '\n');
  }
  const auto cleanup = linesOf(RefineInstructions::cleanupTemplate);
  EXPECT_EQ(cleanup[2],
            "Return every item with the same number, in the same order and in the same format: a line "
            "\"@@<number>\", then the cleaned text.");
  EXPECT_EQ(cleanup[6],
            "- filler words where they are only padding (in Czech for example \"no\", \"jako\", "
            "\"jakoby\", \"prost\u011B\", \"vlastn\u011B\", \"teda\", \"\u017Ee jo\", \"jo\" and an "
            "opening \"tak\"); keep such a word where it means something, for example as an answer;");
  EXPECT_EQ(cleanup[17],
            "- A sentence that is cut off, by the speaker or by someone else, ends with \"\u2026\". Do "
            "not finish it, and do not end it with a full stop or with nothing.");
  for (const auto blank : {1, 3, 9, 13, 19}) EXPECT_EQ(cleanup[blank], "") << blank;
  const auto summary = linesOf(RefineInstructions::summaryTemplate);
  EXPECT_EQ(summary[4], "- Then one empty line.");
  for (const auto blank : {1, 6}) EXPECT_EQ(summary[blank], "") << blank;
}

TEST(RefineInstructionsTest, LanguageNamesAreEnglishFromTheLocaleData) {
  const struct {
    std::optional<std::string> code;
    std::string name;
  } cases[] = {
      {std::nullopt, "the language of the transcript"},
      {"", "the language of the transcript"},
      {" \t ", "the language of the transcript"},
      {"cs", "Czech"},
      {" de\n", "German"},
      {"ces", "Czech"},
      {"pt_BR", "Portuguese"},
      {" XX ", "XX"},
      {"not a code", "not a code"},
  };
  // The code is trimmed first, so blank input falls back like a missing code, and an unknown code
  // comes back trimmed with its case kept.
  for (const auto& [code, name] : cases)
    EXPECT_EQ(RefineInstructions::languageName(code), name) << code.value_or("none");
}

TEST(RefineInstructionsTest, FilledTextsNameTheLanguageInBothPlaces) {
  const auto cleanup = RefineInstructions::cleanup("cs");
  EXPECT_TRUE(
      cleanup.starts_with("You clean up a speech-to-text transcript of a conversation in Czech, so that"));
  EXPECT_NE(cleanup.find("Keep the text in Czech."), std::string::npos);
  EXPECT_TRUE(cleanup.ends_with("no introduction, no notes, no code fences."));
  // The placeholder has 10 bytes and "Czech" has 5, in two places each: 1808 - 20 + 10 = 1798.
  EXPECT_EQ(cleanup.size(), RefineInstructions::cleanupTemplate.size() - 2 * 10 + 2 * 5);

  const auto summary = RefineInstructions::summary(std::nullopt);
  EXPECT_TRUE(
      summary.starts_with("You name and summarise a recording from its transcript, a conversation in the "
                          "language of the transcript. The transcript"));
  EXPECT_NE(summary.find("Write everything in the language of the transcript."), std::string::npos);
  EXPECT_TRUE(summary.ends_with("Answer with the title and the summary only."));

  // The inserted name is not searched again.
  const auto odd = RefineInstructions::summary("{language}");
  // Each placeholder is replaced by itself, so the template comes back unchanged; a search that
  // went over the inserted text again would keep finding it.
  EXPECT_EQ(occurrences(odd, "{language}"), 2u);
  EXPECT_EQ(odd, std::string(RefineInstructions::summaryTemplate));
}

} // namespace
} // namespace velmora
