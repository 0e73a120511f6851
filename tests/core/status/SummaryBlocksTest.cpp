/*
 * Checks how the Markdown of a summary is split into headings, paragraphs and list items. Small
 * builders make the expected blocks, and a table runs the parser over single line forms and over
 * neighbouring lines that join or separate. The last test feeds it hundreds of thousands of lines
 * that all belong to one block. Inline markup is left in the text as it stands.
 */
#include "core/status/SummaryBlocks.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

SummaryBlock heading(int level, std::string text) { return {SummaryBlock::Heading{level, std::move(text)}}; }
SummaryBlock paragraph(std::string text) { return {SummaryBlock::Paragraph{std::move(text)}}; }
SummaryBlock bullet(int level, std::string text) {
  return {SummaryBlock::Item{SummaryBlock::Bullet{}, level, std::move(text)}};
}
// The level is fixed at 0, as the numbered cases here are not indented.
SummaryBlock numbered(int number, std::string text) {
  return {SummaryBlock::Item{SummaryBlock::Number{number}, 0, std::move(text)}};
}

// A heading needs one to three hashes and then a space, and ends with its line. A paragraph or an
// item takes in the plain lines that follow, joined by one space, until a blank line or a new
// block. An item needs text after its marker; without it the line is a paragraph.
TEST(SummaryBlocksTest, ParsesLineByLine) {
  struct Case {
    const char* name;
    std::string markdown;
    std::vector<SummaryBlock> expected;
  };
  const std::vector<Case> cases = {
      {"level-two heading", "## Plan", {heading(2, "Plan")}},
      {"four hashes are text", "#### Plan", {paragraph("#### Plan")}},
      {"hash before a word is text", "#Plan", {paragraph("#Plan")}},
      {"hash and tab is text", "#\tPlan", {paragraph("#\tPlan")}},
      {"heading text trimmed", "###   Next steps  ", {heading(3, "Next steps")}},
      {"indented continuation joins the bullet", "- first\n  second", {bullet(0, "first second")}},
      {"two spaces give level one", "  - nested", {bullet(1, "nested")}},
      {"a tab gives level one", "\t* nested", {bullet(1, "nested")}},
      {"one space stays at level zero", " + flat", {bullet(0, "flat")}},
      {"number with parenthesis", "3) third", {numbered(3, "third")}},
      {"number with full stop", "12. twelfth", {numbered(12, "twelfth")}},
      {"ten digits are text", "1234567890. word", {paragraph("1234567890. word")}},
      {"digits without a marker are text", "2024 was good", {paragraph("2024 was good")}},
      {"plain line after heading starts a paragraph",
       "# Title\nbody",
       {heading(1, "Title"), paragraph("body")}},
      {"plain line joins a paragraph", "one\ntwo", {paragraph("one two")}},
      {"plain line joins an item", "1. one\ntwo", {numbered(1, "one two")}},
      {"blank line separates", "one\n\ntwo", {paragraph("one"), paragraph("two")}},
      {"blank line closes an item", "- one\n\ntwo", {bullet(0, "one"), paragraph("two")}},
      {"lone dash is text", "-", {paragraph("-")}},
      {"digit and full stop is text", "1.", {paragraph("1.")}},
      {"star and spaces is text", "*   ", {paragraph("*")}},
      {"heading after item", "- one\n## Two", {bullet(0, "one"), heading(2, "Two")}},
      {"item after paragraph", "text\n- one", {paragraph("text"), bullet(0, "one")}},
      {"carriage returns trimmed", "- one\r\ntwo\r\n", {bullet(0, "one two")}},
      {"inline markdown kept", "**Bold** and `code`", {paragraph("**Bold** and `code`")}},
      {"empty text", "", {}},
      {"only blank lines", "\n  \n\t\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SummaryBlocks::parse(c.markdown), c.expected) << c.name;
}

// The parser starts a paragraph after a heading; asked directly to continue one, the function
// returns it as it was and drops the text.
TEST(SummaryBlocksTest, ContinuingAHeadingLeavesItUnchanged) {
  EXPECT_EQ(SummaryBlocks::continued(heading(1, "Title"), "more"), heading(1, "Title"));
}

// Joining each line to a copy of the block so far made a long block take
// time in the square of its length: megabytes of lines never finished.
TEST(SummaryBlocksTest, ABlockOfManyLinesHoldsThemAll) {
  constexpr std::size_t lines = 400'000;
  std::string markdown;
  std::string joined = "first";
  for (std::size_t i = 0; i < lines; ++i) {
    // Each line loses its indentation and line break and is joined by one space, so 7 characters
    // of input add 5 to the block.
    markdown += "  word\n";
    joined += " word";
  }
  // Paragraphs and items are both checked, since either can take in an endless run of lines.
  EXPECT_EQ(SummaryBlocks::parse("first\n" + markdown), (std::vector<SummaryBlock>{paragraph(joined)}));
  EXPECT_EQ(SummaryBlocks::parse("- first\n" + markdown), (std::vector<SummaryBlock>{bullet(0, joined)}));
}

} // namespace
} // namespace velmora
