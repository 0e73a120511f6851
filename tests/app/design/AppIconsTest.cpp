/*
 * Checks that the SVG icons written to disk have the same outline as the mark painted on screen.
 * readBack turns an SVG path into typed points, and expectSamePath compares them one by one with
 * the elements of the painter path from MarkShape.
 */
#include "app/design/AppIcons.h"
#include "app/design/MarkShape.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <vector>

namespace velmora {
namespace {

struct Point {
  QPainterPath::ElementType type;
  double x;
  double y;
};

// The points of an SVG document's one <path>, read back from its M, L and C
// commands, typed as a painter path's elements are.
std::vector<Point> readBack(const QByteArray& document) {
  // Without a match the captured text is empty, so no points come back and the count check in
  // expectSamePath fails for a drawn mark.
  const auto data = QRegularExpression(QStringLiteral(R"re( d="([^"]*)")re"))
                        .match(QString::fromUtf8(document))
                        .captured(1);
  std::vector<Point> points;
  QList<double> numbers;
  QChar command;
  // Turns the numbers gathered since the last letter into points. A painter path stores a cubic
  // curve as one CurveToElement and two CurveToDataElements, so only the first pair takes the
  // command's type: C 1 2 3 4 5 6 gives a curve to (1, 2) with data (3, 4) and (5, 6). A line
  // needs its own L for each point, since a second pair would be typed as curve data.
  const auto flush = [&] {
    const auto first = command == 'M'   ? QPainterPath::MoveToElement
                       : command == 'L' ? QPainterPath::LineToElement
                                        : QPainterPath::CurveToElement;
    for (qsizetype i = 0; i + 1 < numbers.size(); i += 2)
      points.push_back({i == 0 ? first : QPainterPath::CurveToDataElement, numbers[i], numbers[i + 1]});
    numbers.clear();
  };
  for (const auto& token : QRegularExpression(R"([MLC]|[-0-9.e+]+)").globalMatch(data)) {
    const auto text = token.captured();
    if (text == "M" || text == "L" || text == "C") {
      // The letter closes the command before it; at the very first letter there are no numbers
      // yet, so nothing is added.
      flush();
      command = text[0];
    } else {
      numbers << text.toDouble();
    }
  }
  // No letter follows the last command, so its points are added here.
  flush();
  return points;
}

void expectSamePath(const std::vector<Point>& written, const QPainterPath& drawn) {
  // Stops here when the counts differ, since the loop indexes both paths by the same number.
  ASSERT_EQ(qsizetype(written.size()), drawn.elementCount());
  for (int i = 0; i < drawn.elementCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(written[i].type, drawn.elementAt(i).type);
    // The document holds decimal text, so a small rounding difference is accepted.
    EXPECT_NEAR(written[i].x, drawn.elementAt(i).x, 1e-3);
    EXPECT_NEAR(written[i].y, drawn.elementAt(i).y, 1e-3);
  }
}

// The installed icons are the drawing the tray shows at its small sizes.
TEST(AppIconsTest, EachTrayIconIsTheMarkTheTrayDrawsUnderItsThemeName) {
  const std::pair<IconState, QString> cases[] = {
      {IconState::idle, "com.velmora.app-symbolic"},
      {IconState::busy, "com.velmora.app-busy-symbolic"},
      {IconState::needsAttention, "com.velmora.app-attention-symbolic"},
      {IconState::recording, "com.velmora.app-recording-symbolic"},
  };
  for (const auto& [state, name] : cases) {
    SCOPED_TRACE(std::string(rawValue(state)));
    EXPECT_EQ(AppIcons::trayIconName(state), name);
    // The tray icon is compared with the variant that the second argument selects, the application
    // icon below with the default one.
    expectSamePath(readBack(AppIcons::trayIcon(state)), MarkShape::design(state, true));
  }
}

TEST(AppIconsTest, TheApplicationIconIsTheQuietMarkOnATile) {
  EXPECT_EQ(AppIcons::applicationIconName(), "com.velmora.app");
  const auto document = AppIcons::applicationIcon();
  // The tile is a rect element of its own and so does not show up among the points read from the
  // path.
  EXPECT_TRUE(document.contains("<rect ")) << document.toStdString();
  expectSamePath(readBack(document), MarkShape::design(IconState::idle));
}

} // namespace
} // namespace velmora
