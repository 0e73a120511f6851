/*
 * Tests the reader that turns SVG path text into Move, Line, Quad and Close commands, then applies
 * it to the outline of the logo. Reading ends at the first thing the reader cannot take, and the
 * commands completed before that point are kept. The logo tests rely on this: they compare the
 * commands read with the raw text, and the extent of their points with the declared bounds.
 */
#include "core/foundation/SvgPath.h"
#include "core/foundation/Logo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace SvgPath;

struct Case {
  std::string text;
  std::vector<Command> expected;
};

void expectCommands(const std::vector<Case>& table) {
  for (const auto& row : table) {
    EXPECT_EQ(commands(row.text), row.expected) << '"' << row.text << '"';
  }
}

TEST(SvgPathTest, ReadsEachCommand) {
  // Further pairs after M become lines. H and V change one coordinate and keep the other from the
  // current point, which starts at 0,0: H 5 alone leads to 5,0.
  expectCommands({
      {"", {}},
      {" \n,", {}},
      {"M 1 2 3 4", {Move{{1, 2}}, Line{{3, 4}}}},
      {"M0,0L10,0 20,0Z", {Move{{0, 0}}, Line{{10, 0}}, Line{{20, 0}}, Close{}}},
      {"H 5", {Line{{5, 0}}}},
      {"M 1 2 V 7", {Move{{1, 2}}, Line{{1, 7}}}},
      {"M 1 2 H 5 6 V 9", {Move{{1, 2}}, Line{{5, 2}}, Line{{6, 2}}, Line{{6, 9}}}},
      {"M 0 0 Q 1 2 3 4 5 6 7 8", {Move{{0, 0}}, Quad{{1, 2}, {3, 4}}, Quad{{5, 6}, {7, 8}}}},
      {"M 1 1 L 5 5 Z M 9 9", {Move{{1, 1}}, Line{{5, 5}}, Close{}, Move{{9, 9}}}},
  });
}

TEST(SvgPathTest, CloseReturnsToTheStartOfTheSubpath) {
  // After Z the current point is 3,4 again, not 10,10, so H 7 ends at 7,4 and V 7 at 3,7.
  expectCommands({
      {"M 3 4 L 10 10 Z H 7", {Move{{3, 4}}, Line{{10, 10}}, Close{}, Line{{7, 4}}}},
      {"M 3 4 L 10 10 Z V 7", {Move{{3, 4}}, Line{{10, 10}}, Close{}, Line{{3, 7}}}},
  });
}

TEST(SvgPathTest, ReadsNumbersWithoutExponentsOrTheLocale) {
  // A sign or a second point begins a new number: 10-5 reads as 10 and -5, and 1.5.5 as 1.5 and
  // 0.5.
  expectCommands({
      {"M 10-5", {Move{{10, -5}}}},
      {"M 1.5.5", {Move{{1.5, 0.5}}}},
      {"M .5 5.", {Move{{0.5, 5}}}},
      {"M +2 -0.25", {Move{{2, -0.25}}}},
      {"M 007 1234567.125", {Move{{7, 1234567.125}}}},
  });
}

TEST(SvgPathTest, StopsWhereTheTextStopsMakingSense) {
  // A command short of numbers yields nothing, so Q 3 4 5 is dropped while the move before it
  // stays. Tabs and carriage returns end the reading, unlike spaces, commas and line feeds.
  expectCommands({
      {"M 0 0 Z 5 5", {Move{{0, 0}}, Close{}}},
      {"5 5", {}},
      {"M 1 2 Q 3 4 5", {Move{{1, 2}}}},
      {"m 1 2", {}},
      {"M 1 2 l 3 4", {Move{{1, 2}}}},
      {"M 1 2 C 1 2 3 4 5 6", {Move{{1, 2}}}},
      {"M 1e2 3", {}},
      {"M 1\t2", {}},
      {"M 1 2\tL 3 4", {Move{{1, 2}}}},
      {"M 1 2\r\nL 3 4", {Move{{1, 2}}}},
      {"M . 2", {}},
      {"M - 2", {}},
      {"M 1 2 L 3 #", {Move{{1, 2}}}},
      {"M 1 2 \xC3\xA9", {Move{{1, 2}}}},
  });
}

TEST(SvgPathTest, NumbersBeyondTheRangeOfADoubleSaturate) {
  // 400 nines exceed the largest double, about 1.8e308, and the second number is too small for
  // one. They must become infinity and zero without ending the reading.
  const std::string huge = "M " + std::string(400, '9') + " -0." + std::string(400, '0') + "1";
  const auto read = commands(huge);
  ASSERT_EQ(read.size(), 1u);
  const auto move = std::get<Move>(read[0]);
  EXPECT_EQ(move.to.x, std::numeric_limits<double>::infinity());
  EXPECT_EQ(move.to.y, 0.0);
}

// Control points are included, so the box around the result encloses each curve but can be larger
// than it. Close has no point of its own and adds nothing.
std::vector<Point> pointsOf(const std::vector<Command>& read) {
  std::vector<Point> points;
  for (const auto& command : read) {
    if (const auto* move = std::get_if<Move>(&command)) points.push_back(move->to);
    if (const auto* line = std::get_if<Line>(&command)) points.push_back(line->to);
    if (const auto* quad = std::get_if<Quad>(&command))
      points.insert(points.end(), {quad->control, quad->to});
  }
  return points;
}

TEST(LogoTest, TheWholeOutlineReadsAsClosedSubpaths) {
  const std::string_view text = Logo::letters;
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char byte) {
    return std::string_view("MLHVQZ0123456789.- ").find(byte) != std::string_view::npos;
  }));
  const auto read = commands(text);
  ASSERT_FALSE(read.empty());
  EXPECT_TRUE(std::holds_alternative<Move>(read.front()));
  EXPECT_TRUE(std::holds_alternative<Close>(read.back()));
  // The argument serves only to pass a type; its value is ignored.
  const auto count = [&read](auto kind) {
    return std::count_if(read.begin(), read.end(), [](const Command& command) {
      return std::holds_alternative<decltype(kind)>(command);
    });
  };
  // If the reader had stopped early, it would return fewer Close commands than the text has Z
  // characters.
  EXPECT_EQ(count(Close{}), std::count(text.begin(), text.end(), 'Z'));
  EXPECT_EQ(count(Move{}), count(Close{}));
}

TEST(LogoTest, TheBoundsAreTheBoxOfTheOutline) {
  const auto points = pointsOf(commands(Logo::letters));
  const auto [left, right] =
      std::minmax_element(points.begin(), points.end(), [](Point a, Point b) { return a.x < b.x; });
  const auto [top, bottom] =
      std::minmax_element(points.begin(), points.end(), [](Point a, Point b) { return a.y < b.y; });
  // The comparison is exact, so an edit to the outline that moves an outermost point needs new
  // bounds as well.
  EXPECT_EQ(left->x, Logo::bounds.x);
  EXPECT_EQ(top->y, Logo::bounds.y);
  EXPECT_EQ(right->x, Logo::bounds.x + Logo::bounds.width);
  EXPECT_EQ(bottom->y, Logo::bounds.y + Logo::bounds.height);
}

} // namespace
} // namespace velmora
