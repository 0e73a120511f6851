/*
 * Checks how summary text is prepared for display, in two stages. The first case compares the runs
 * that SummaryText::runs() splits inline Markdown into. The others pass whole blocks through
 * SummaryText::html(), load the result into a QTextDocument and compare its plain text, so they
 * judge what a reader sees and not the HTML itself.
 */
#include "app/window/detail/SummaryText.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QTextDocument>

namespace velmora {
namespace {

using TextRun = SummaryText::Run;

// These helpers fill Run's members by position: text, bold, italic, with code and link after them.
// Reordering those members would change what the cases expect without a compile error.
TextRun plain(std::string text) { return {std::move(text)}; }
TextRun strong(std::string text) { return {std::move(text), true}; }
TextRun emphasis(std::string text) { return {std::move(text), false, true}; }

TEST(SummaryTextTest, InlineMarkdownBecomesRuns) {
  struct Case {
    std::string text;
    std::vector<TextRun> runs;
  };
  // Nested delimiters add up, so the b in "*a **b** c*" is bold and italic at once. Inside
  // backticks the asterisks stay text, and a link keeps its styled label but loses its address.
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

// An item with an invalid number gets a bullet, and one with the number 3 gets "3." as its marker.
QVariantMap block(const QString& kind, const QString& text, QVariant level = 0, QVariant number = {}) {
  return {{"kind", kind}, {"text", text}, {"level", level}, {"number", number}};
}

const QVariantMap style{{"body", 14},
                        {"heading1", 16},
                        {"heading2", 14},
                        {"heading3", 14},
                        {"headingGap", 12},
                        {"blockGap", 5},
                        {"marker", QColor("#5C5C63")},
                        {"link", QColor("#0A64D8")}};

QString shown(const QVariantList& blocks) {
  QTextDocument document;
  document.setHtml(SummaryText::html(blocks, style));
  return document.toPlainText();
}

TEST(SummaryTextTest, BlocksAreSeparatedAndItemsCarryTheirMarkers) {
  const QVariantList blocks{block("heading", "Plan", 1), block("paragraph", "First."),
                            block("item", "one", 0, QVariant()), block("item", "**two**", 1, 3),
                            block("paragraph", "End.")};
  // Items follow each other on adjacent lines, while the other blocks are set apart by an empty
  // line. Level 0 is indented by two spaces and level 1 by six.
  EXPECT_EQ(shown(blocks), "Plan\n\nFirst.\n\n  \u2022 one\n      3. two\n\nEnd.");
}

TEST(SummaryTextTest, NothingOfTheSummaryIsReadAsMarkup) {
  // The text must be escaped before it goes into the HTML: otherwise the tags would vanish and
  // "&amp;" would show as a bare "&". The backticks still count as Markdown, so they disappear.
  const auto text = shown({block("paragraph", "<b>x</b> &amp; <img src=a> `<i>`")});
  EXPECT_EQ(text, "<b>x</b> &amp; <img src=a> <i>");
}

} // namespace
} // namespace velmora
