#include "app/design/LineIcon.h"
#include "app/design/LineIconView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>

namespace velmora {
namespace {

// The icon as the view draws it, `size` pixels square, black on transparent.
QImage drawn(LineIcon icon, double size) {
  LineIconView view;
  view.setIcon(QString::fromUtf8(LineIcons::name(icon).data()));
  view.setSize(size);
  const int side = static_cast<int>(size);
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  view.paint(&painter);
  painter.end();
  return image;
}

bool inked(const QImage& image, QPointF point) { return qAlpha(image.pixel(point.toPoint())) > 128; }

TEST(LineIconTest, EveryIconHasANameAndAPathInsideTheDesignSquare) {
  for (const auto icon : allLineIcons) {
    SCOPED_TRACE(std::string(LineIcons::name(icon)));
    EXPECT_EQ(LineIcons::fromName(LineIcons::name(icon)), icon);
    const auto bounds = LineIcons::path(icon).boundingRect();
    EXPECT_FALSE(LineIcons::path(icon).isEmpty());
    EXPECT_TRUE(QRectF(0, 0, 20, 20).contains(bounds)) << bounds.x() << "," << bounds.y();
  }
  EXPECT_EQ(LineIcons::fromName("Overview"), std::nullopt);
}

TEST(LineIconTest, TheLineIsOnePointSevenDesignUnitsAtAnySize) {
  EXPECT_DOUBLE_EQ(LineIcons::lineWidth(16), 1.36);
  EXPECT_DOUBLE_EQ(LineIcons::lineWidth(20), 1.7);
  LineIconView view;
  view.setSize(32);
  EXPECT_DOUBLE_EQ(view.lineWidth(), 2.72);
  EXPECT_EQ(view.implicitWidth(), 32);
  EXPECT_EQ(view.implicitHeight(), 32);
}

TEST(LineIconTest, ARectangleThatIsNotSquareGetsTheIconAtItsTopLeft) {
  const auto inRectangle = LineIcons::path(LineIcon::overview, QRectF(10, 5, 40, 20)).boundingRect();
  // The tiles span 3 to 17 design units: at a scale of 1 they lie 3 in from the corner.
  EXPECT_NEAR(inRectangle.left(), 13, 1e-9);
  EXPECT_NEAR(inRectangle.top(), 8, 1e-9);
  EXPECT_NEAR(inRectangle.right(), 27, 1e-9);
  EXPECT_NEAR(inRectangle.bottom(), 22, 1e-9);
  const auto doubled = LineIcons::path(LineIcon::check, QRectF(0, 0, 40, 80)).boundingRect();
  EXPECT_NEAR(doubled.left(), 8, 1e-9);
  EXPECT_NEAR(doubled.bottom(), 29, 1e-9);
}

TEST(LineIconTest, DotsShowAsRoundDotsAsWideAsTheLine) {
  // At 200 pixels a design unit is 10 pixels and the line 17 wide.
  struct Case {
    LineIcon icon;
    QPointF dot;
  };
  for (const auto& [icon, dot] : {Case{LineIcon::recordings, {3, 10}}, Case{LineIcon::warning, {10, 14.55}},
                                  Case{LineIcon::info, {10, 6.45}}}) {
    SCOPED_TRACE(std::string(LineIcons::name(icon)));
    const auto image = drawn(icon, 200);
    EXPECT_TRUE(inked(image, dot * 10));
    // Round: inked 7 pixels from the centre straight out, not at the corner of its square.
    EXPECT_TRUE(inked(image, dot * 10 + QPointF(-7, 0)));
    EXPECT_FALSE(inked(image, dot * 10 + QPointF(-7.5, -7.5)));
  }
}

TEST(LineIconTest, PowerJoinsTheBarToTheArcWithAStraightStroke) {
  const auto image = drawn(LineIcon::power, 200);
  // Half-way from (10, 10) to the arc's start near (6.0, 5.5).
  EXPECT_TRUE(inked(image, QPointF(8, 7.75) * 10));
  // The circle stays open at the top right, where the arc ends.
  EXPECT_FALSE(inked(image, QPointF(12.05, 4.33) * 10));
  EXPECT_TRUE(inked(image, QPointF(10, 15.97) * 10));
}

TEST(LineIconTest, IconsAreStrokedNotFilled) {
  struct Case {
    LineIcon icon;
    QPointF inside;
  };
  for (const auto& [icon, inside] :
       {Case{LineIcon::play, {9, 10}}, Case{LineIcon::warning, {7, 15}}, Case{LineIcon::info, {6, 10}}}) {
    SCOPED_TRACE(std::string(LineIcons::name(icon)));
    EXPECT_FALSE(inked(drawn(icon, 200), inside * 10));
  }
}

TEST(LineIconTest, BackAndForwardAreMirrorImages) {
  const auto back = drawn(LineIcon::back, 200).mirrored(true, false);
  const auto forward = drawn(LineIcon::forward, 200);
  int differing = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x)
      if (std::abs(qAlpha(back.pixel(x, y)) - qAlpha(forward.pixel(x, y))) > 128) ++differing;
  // Anti-aliased edges may differ by a pixel here and there.
  EXPECT_LT(differing, 40);
}

TEST(LineIconTest, AnUnknownIconDrawsNothing) {
  LineIconView view;
  view.setIcon("sparkles");
  view.setSize(20);
  QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const QImage empty = image.copy();
  QPainter painter(&image);
  view.paint(&painter);
  painter.end();
  EXPECT_EQ(image, empty);
}

} // namespace
} // namespace velmora
