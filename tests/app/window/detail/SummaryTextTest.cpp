/*
 * Checks how summary text goes from markdown to what a view shows. SummaryText::runs splits a
 * string into runs of text with style flags, and the first tests compare its result with runs
 * written out by hand, some for very large inputs. SummaryText::blockHtml makes the HTML of one
 * block from the whole list, an index and a style map, and the later tests read it back through
 * QTextDocument. SummaryBlockList is an item model over such blocks and must give the same HTML
 * row by row.
 */
#include "app/window/detail/SummaryText.h"
#include "app/window/detail/SummaryBlockList.h"

#include "support/ProcessLocale.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <QColor>
#include <QTextDocument>

namespace velmora {
namespace {

using TextRun = SummaryText::Run;

// The flags after a run's text are, in order, strong, emphasis, code and link, so the cases below
// can be read by position.
TextRun plain(std::string text) { return {std::move(text)}; }
TextRun strong(std::string text) { return {std::move(text), true}; }
TextRun emphasis(std::string text) { return {std::move(text), false, true}; }

TEST(SummaryTextTest, InlineMarkdownBecomesRuns) {
  struct Case {
    std::string text;
    std::vector<TextRun> runs;
  };
  // Styles add up when nested: "*a **b** c*" gives three runs, the middle one with both flags.
  // Code keeps its stars as text, while a link's label is still parsed and its address appears in
  // no run.
  for (const auto& c : {
           Case{"a **bold** and *soft* word",
                {plain("a "), strong("bold"), plain(" and "), emphasis("soft"), plain(" word")}},
           Case{"__bold__ _soft_", {strong("bold"), plain(" "), emphasis("soft")}},
           Case{"***both***", {TextRun{"both", true, true}}},
           Case{"*a **b** c*", {emphasis("a "), TextRun{"b", true, true}, emphasis(" c")}},
           Case{"run `x *y*` now", {plain("run "), TextRun{"x *y*", false, false, true}, plain(" now")}},
           Case{"see [the *docs*](https://x.test/a) here",
                {plain("see "), TextRun{"the ", false, false, false, true},
                 TextRun{"docs", false, true, false, true}, plain(" here")}},
           // Left as written: unpaired, spaced or inner-word delimiters, escapes, block syntax.
           Case{"2 * 3 * 4", {plain("2 * 3 * 4")}},
           Case{"**open", {plain("**open")}},
           Case{"snake_case_name", {plain("snake_case_name")}},
           Case{R"(\*not\*)", {plain("*not*")}},
           Case{"- item\n  # not a heading", {plain("- item\n  # not a heading")}},
           Case{"`unclosed", {plain("`unclosed")}},
           Case{"[text](no end", {plain("[text](no end")}},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SummaryText::runs(c.text), c.runs);
  }
}

// A backslash escapes ASCII punctuation only, whatever the desktop's locale
// counts as punctuation: in a Latin-1 one the byte that starts "א" in UTF-8 is "×".
TEST(SummaryTextTest, EscapesAreReadTheSameInAnyLocale) {
  // A named object, so that it lives through the parse below; a temporary would be gone at the end
  // of its own statement.
  const test::ProcessLocale latin1("de_DE", "ISO-8859-1");
  // The backslash before the letter stays in the text, the one before the star is dropped.
  EXPECT_EQ(SummaryText::runs(R"(\א and \*)"), (std::vector<TextRun>{plain(R"(\א and *)")}));
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Texts a model or another machine can write: parsing them once recursed
// once per nested link (overflowing the stack) and scanned to the end of
// the text for every unclosed delimiter.
TEST(SummaryTextTest, NestingAndUnclosedDelimitersOfAnyDepthAreReadInOnePass) {
  constexpr std::size_t depth = 100'000;
  // 100,000 opening brackets, one letter and as many link ends make 500,001 bytes. Link is a flag
  // and not a depth, so a single run comes back.
  const auto nested = repeated("[", depth) + "x" + repeated("](u)", depth);
  EXPECT_EQ(SummaryText::runs(nested), (std::vector<TextRun>{TextRun{"x", false, false, false, true}}));

  struct Case {
    const char* name;
    std::string piece;
  };
  for (const auto& c :
       {Case{"brackets", "["}, Case{"stars", "*a "}, Case{"underscores", "_a "}, Case{"strong", "**a "},
        Case{"link ends", "](u "}, Case{"brackets and stars", "[*"}}) {
    SCOPED_TRACE(c.name);
    // Fills about 256 KiB whatever the piece: 262,144 brackets, or 87,381 copies of the three
    // bytes "*a ". A scan to the end for each opener would make the work grow with the square of
    // that.
    const auto text = repeated(c.piece, (std::size_t{256} << 10) / c.piece.size());
    // Failed delimiters must merge with the text around them into one plain run, not leave a run
    // each.
    EXPECT_EQ(SummaryText::runs(text), (std::vector<TextRun>{plain(text)}));
  }
  // Backtick runs of every length up to 1,500, none closed by another.
  std::string backticks;
  // A code span closes only at a backtick run of its own length, so lengths that never repeat
  // leave each one open. The text comes to 1,130,250 bytes.
  for (std::size_t length = 1; length <= 1'500; ++length) backticks += repeated("`", length) + " a ";
  EXPECT_EQ(SummaryText::runs(backticks), (std::vector<TextRun>{plain(backticks)}));
}

TEST(SummaryTextTest, DelimitersPairWithinTheirLinkOnly) {
  struct Case {
    std::string text;
    std::vector<TextRun> runs;
  };
  // A star outside a link never pairs with one in its label, so both stay as text. In "*a **b*
  // c**" the single star closes at the first single star, which leaves the double ones on either
  // side without a partner.
  for (const auto& c : {
           Case{"[[inner](u) outer](v)", {TextRun{"inner outer", false, false, false, true}}},
           Case{"*a [b* c](u)", {plain("*a "), TextRun{"b* c", false, false, false, true}}},
           Case{"[a *b](u) c*", {TextRun{"a *b", false, false, false, true}, plain(" c*")}},
           Case{"[a] [b](u)", {plain("[a] "), TextRun{"b", false, false, false, true}}},
           Case{"*a **b* c**", {emphasis("a **b"), plain(" c**")}},
           Case{"``a`b``", {TextRun{"a`b", false, false, true}}},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SummaryText::runs(c.text), c.runs);
  }
}

// An item with an invalid number gets a bullet, one with a number gets that number as its marker.
QVariantMap block(const QString& kind, const QString& text, QVariant level = 0, QVariant number = {}) {
  return {{"kind", kind}, {"text", text}, {"level", level}, {"number", number}};
}

// Shared by the tests below, so one that needs other values changes a copy.
const QVariantMap style{{"body", 14},
                        {"heading1", 16},
                        {"heading2", 14},
                        {"heading3", 14},
                        {"headingGap", 12},
                        {"blockGap", 5},
                        {"marker", QColor("#5C5C63")},
                        {"link", QColor("#0A64D8")}};

// The blocks' texts one after the other, as a list of them shows them.
QString shown(const QVariantList& blocks) {
  QString text;
  for (int index = 0; index < blocks.size(); ++index) {
    QTextDocument document;
    // Each block is laid out in a document of its own and nothing is added between them, so the
    // blank lines and indents in the result come from blockHtml itself.
    document.setHtml(SummaryText::blockHtml(blocks, index, style));
    text += document.toPlainText();
  }
  return text;
}

TEST(SummaryTextTest, BlocksAreSeparatedAndItemsCarryTheirMarkers) {
  const QVariantList blocks{block("heading", "Plan", 1), block("paragraph", "First."),
                            block("item", "one", 0, QVariant()), block("item", "**two**", 1, 3),
                            block("paragraph", "End.")};
  // Neighbouring items are one line break apart, other neighbours have an empty line between them.
  // Level 0 indents by two spaces and level 1 by six.
  EXPECT_EQ(shown(blocks), "Plan\n\nFirst.\n\n  \u2022 one\n      3. two\n\nEnd.");
}

// Each row's text is made from its block and the one before it, as the
// text of all blocks would have it.
TEST(SummaryTextTest, ABlockListGivesEachBlocksTextOnlyWhenAskedAndFollowsItsStyle) {
  SummaryBlockList list;
  list.setStyle(style);
  list.setBlocks({{SummaryBlock::Heading{1, "Plan"}},
                  {SummaryBlock::Item{SummaryBlock::Bullet{}, 0, "one"}},
                  {SummaryBlock::Item{SummaryBlock::Number{3}, 1, "*two*"}}});
  // The same three blocks as the variant maps blockHtml takes; the bullet corresponds to an
  // invalid number.
  const QVariantList same{block("heading", "Plan", 1), block("item", "one", 0, QVariant()),
                          block("item", "*two*", 1, 3)};
  ASSERT_EQ(list.rowCount(), 3);
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(list.data(list.index(row), SummaryBlockList::htmlRole).toString(),
              SummaryText::blockHtml(same, row, style));
  // One past the last row: the model answers with an invalid variant, blockHtml with an empty
  // string.
  EXPECT_FALSE(list.data(list.index(3), SummaryBlockList::htmlRole).isValid());
  EXPECT_EQ(SummaryText::blockHtml(same, 3, style), QString());

  // Attached after the blocks are set, so that it counts only what the style change emits.
  QSignalSpy restyled(&list, &QAbstractItemModel::dataChanged);
  auto larger = style;
  larger["body"] = 20;
  list.setStyle(larger);
  EXPECT_EQ(restyled.count(), 1);
  EXPECT_TRUE(list.data(list.index(1), SummaryBlockList::htmlRole).toString().contains("font-size:20px"));
}

TEST(SummaryTextTest, NothingOfTheSummaryIsReadAsMarkup) {
  // Tags and entities must survive as typed: "&amp;" stays five characters and does not turn into
  // "&". Markdown still applies, so the backticks go and the "<i>" between them stays.
  const auto text = shown({block("paragraph", "<b>x</b> &amp; <img src=a> `<i>`")});
  EXPECT_EQ(text, "<b>x</b> &amp; <img src=a> <i>");
}

} // namespace
} // namespace velmora
