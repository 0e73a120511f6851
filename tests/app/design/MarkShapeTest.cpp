#include "app/design/MarkShape.h"
#include "app/design/LogoShape.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <QDir>
#include <QImage>
#include <QPixmap>

namespace velmora {
namespace {

const QRectF trayIcon(0, 0, 18, 18);

// The pixel that covers a point given in points.
QPoint pixel(QPointF point, qreal scale) { return {int(point.x() * scale), int(point.y() * scale)}; }

TEST(MarkShapeTest, TheArchHasSquareCutLegsAndTouchesItsTopLine) {
  const auto& letter = MarkShape::letter();
  struct Case {
    QPointF point;
    bool inside;
  };
  const Case cases[] = {
      {{47, 140.5}, true},  {{47, 141.5}, false}, // legs cut straight at y = 141
      {{133, 140.5}, true}, {{133, 141.5}, false}, {{36.7, 100}, true},
      {{36.3, 100}, false}, // the legs are 21 wide around x = 47 and 133
      {{57.3, 100}, true},  {{57.7, 100}, false},  {{122.7, 100}, true},
      {{143.3, 100}, true}, {{143.7, 100}, false}, {{90, 38.7}, true},
      {{90, 38.3}, false},                     // the arch's outer edge touches y = 38.5
      {{37, 39}, true},                        // the left leg is square at the top...
      {{142.5, 40}, false},                    // ...the right one follows the arch
      {{90, 59}, true},     {{90, 60}, false}, // the arch is 21 thick at the top
  };
  for (const auto& [point, inside] : cases) {
    SCOPED_TRACE(testing::Message() << point.x() << "," << point.y());
    EXPECT_EQ(letter.contains(point), inside);
  }
}

TEST(MarkShapeTest, EachStateAddsItsSign) {
  struct Case {
    IconState state;
    QPointF inside;
    QPointF outside;
  };
  const Case cases[] = {
      {IconState::idle, {90, 89}, {90, 87}},            // the middle bar from 88 to 128
      {IconState::busy, {90 + 11, 105}, {90, 105}},     // a ring from radius 7.5 to 14.5
      {IconState::needsAttention, {90, 83}, {90, 114}}, // bar from 82 to 110, then a gap before the point
      {IconState::recording, {90, 106 + 13.5}, {90, 106 + 14.5}}, // a disc of radius 14 around (90, 106)
  };
  for (const auto& [state, inside, outside] : cases) {
    SCOPED_TRACE(static_cast<int>(state));
    const auto mark = MarkShape::path(state, QRectF(0, 0, 180, 180));
    EXPECT_TRUE(mark.contains(inside));
    EXPECT_FALSE(mark.contains(outside));
    EXPECT_TRUE(mark.contains(QPointF(47, 100)));
  }
  EXPECT_TRUE(MarkShape::path(IconState::busy, QRectF(0, 0, 180, 180)).contains(QPointF(90 + 7.7, 105)));
  EXPECT_FALSE(MarkShape::path(IconState::busy, QRectF(0, 0, 180, 180)).contains(QPointF(90 + 7.3, 105)));
  EXPECT_TRUE(MarkShape::path(IconState::needsAttention, QRectF(0, 0, 180, 180)).contains(QPointF(90, 123)));
}

TEST(MarkShapeTest, InTheTrayIconTheDesignIsScaledByATenth) {
  // The disc: diameter 2.8 around (9, 10.6).
  const auto recording = MarkShape::path(IconState::recording, trayIcon);
  EXPECT_TRUE(recording.contains(QPointF(9, 10.6)));
  EXPECT_TRUE(recording.contains(QPointF(9 + 1.35, 10.6)));
  EXPECT_FALSE(recording.contains(QPointF(9 + 1.45, 10.6)));
  // The middle bar is 4 high, around y = 10.8.
  const auto idle = MarkShape::path(IconState::idle, trayIcon);
  EXPECT_TRUE(idle.contains(QPointF(9, 8.85)));
  EXPECT_FALSE(idle.contains(QPointF(9, 8.75)));
  EXPECT_TRUE(idle.contains(QPointF(9, 12.75)));
  EXPECT_FALSE(idle.contains(QPointF(9, 12.85)));
}

TEST(MarkShapeTest, ARectangleOfOtherProportionsGetsTheMarkCentred) {
  const auto bounds = MarkShape::path(IconState::idle, QRectF(0, 0, 360, 18)).boundingRect();
  const auto square = MarkShape::path(IconState::idle, trayIcon).boundingRect();
  EXPECT_NEAR(bounds.left(), square.left() + 171, 1e-6);
  EXPECT_NEAR(bounds.width(), square.width(), 1e-6);
}

TEST(MarkShapeTest, TheTrayIconIsDrawnAnewAtTheDensityAskedFor) {
  const auto icon = MarkShape::icon(IconState::recording, Qt::black);
  EXPECT_TRUE(icon.isMask());
  for (const qreal scale : {1.0, 2.0, 3.0}) {
    SCOPED_TRACE(scale);
    const auto image = icon.pixmap(QSize(18, 18), scale).toImage();
    EXPECT_EQ(image.size(), QSize(18, 18) * scale);
    EXPECT_EQ(image.devicePixelRatio(), scale);
    EXPECT_EQ(qAlpha(image.pixel(pixel({9, 10.6}, scale))), 255);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // Between the disc and the arch's leg, even at the finest density.
    EXPECT_EQ(qAlpha(image.pixel(pixel({6.6, 10.6}, scale))), 0);
  }
}

// The pixels, out of all, where one picture is solid and the other clear.
int solidDifferences(const QImage& a, const QImage& b) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) >= 160) ++count;
  return count;
}

// A tray host draws the icon at 22 pixels: each state's sign must still be
// told from every other one there, in clearly solid or clear pixels.
TEST(MarkShapeTest, AtTwentyTwoPixelsEveryStateLooksDifferentFromEveryOther) {
  QDir().mkpath(VELMORA_TEST_ARTEFACTS_DIR);
  std::vector<QImage> images;
  for (const auto state : allIconStates) {
    images.push_back(MarkShape::icon(state, Qt::black).pixmap(QSize(22, 22), 1.0).toImage());
    images.back().save(QStringLiteral(VELMORA_TEST_ARTEFACTS_DIR "/tray-%1-22px.png")
                           .arg(QString::fromUtf8(rawValue(state).data(), int(rawValue(state).size()))));
  }
  for (std::size_t a = 0; a < images.size(); ++a)
    for (std::size_t b = a + 1; b < images.size(); ++b) {
      SCOPED_TRACE(testing::Message() << rawValue(allIconStates[a]) << " and " << rawValue(allIconStates[b]));
      EXPECT_GE(solidDifferences(images[a], images[b]), 6);
    }
}

TEST(LogoShapeTest, TheWordmarkFitsItsRectangleWithItsProportions) {
  const auto box = LogoShape::designBounds();
  // The arch's left leg starts the wordmark; the name follows the mark.
  EXPECT_DOUBLE_EQ(box.left(), 36.5);
  EXPECT_GT(LogoShape::designPath().boundingRect().right(), MarkShape::letter().boundingRect().right() + 100);

  const double width = 20 * box.width() / box.height();
  const auto exact = LogoShape::path(QRectF(0, 0, width, 20)).boundingRect();
  EXPECT_NEAR(exact.left(), 0, 0.05);
  EXPECT_NEAR(exact.right(), width, 0.05);
  EXPECT_NEAR(exact.top(), 0, 0.05);
  EXPECT_NEAR(exact.bottom(), 20, 0.05);

  const auto wide = LogoShape::path(QRectF(0, 0, width + 60, 20)).boundingRect();
  EXPECT_NEAR(wide.left(), 30, 0.05);
  EXPECT_NEAR(width + 60 - wide.right(), 30, 0.05);
  EXPECT_NEAR(wide.height(), 20, 0.05);
}

TEST(LogoShapeTest, TheLettersKeepTheirCounters) {
  // The inside of the "o" (centre 387, 90 in the name's own units) is a hole.
  const auto& path = LogoShape::designPath();
  EXPECT_FALSE(path.contains(QPointF(157 + 387, 90)));
  EXPECT_TRUE(path.contains(QPointF(157 + 350, 90)));
}

} // namespace
} // namespace velmora
