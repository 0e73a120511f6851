/*
 * Checks the arithmetic of CardGrid on its own first, with plain numbers and a function that gives
 * card heights, and then the QML grid with real cards. The plain cases use columns of at least 240
 * and gaps of 16, and widths one pixel either side of where another column fits.
 */
#include "app/design/CardGrid.h"

#include "QmlScene.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

TEST(CardGridTest, ColumnsForAWidth) {
  struct Case {
    double width;
    int count;
    int columns;
  };
  // n columns need n * 240 + (n - 1) * 16: two fit from 496 on and four from 1008. There are no
  // more columns than cards, so two cards at 1008 give 2, and never fewer than one, even at width
  // 100 or without cards.
  for (const auto& [width, count, columns] :
       {Case{1007, 9, 3}, Case{1008, 9, 4}, Case{495, 9, 1}, Case{496, 9, 2}, Case{1008, 2, 2},
        Case{100, 9, 1}, Case{1008, 0, 1}}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(CardGrid::columns(width, 240, 16, count), columns);
  }
}

TEST(CardGridTest, FourCardsInOneRowOrTwo) {
  // Heights that grow with the index show which card set the height of a row.
  const auto height = [](int index, double) { return 100.0 + index; };
  const auto wide = CardGrid::layout(1008, 240, 16, 4, height);
  EXPECT_EQ(wide.columns, 4);
  EXPECT_DOUBLE_EQ(wide.columnWidth, 240);
  EXPECT_EQ(wide.rowHeights, std::vector<double>{103});
  // Three columns and three gaps lie before the last card: 3 * (240 + 16) = 768.
  EXPECT_EQ(wide.origin(3, 16), QPointF(768, 0));

  const auto narrow = CardGrid::layout(1007, 240, 16, 4, height);
  EXPECT_EQ(narrow.columns, 3);
  // The three columns share what the two gaps leave: (1007 - 32) / 3 = 325.
  EXPECT_DOUBLE_EQ(narrow.columnWidth, 325);
  // Cards 0 to 2 form the first row and the tallest gives 102; card 3 stands alone with 103.
  EXPECT_EQ(narrow.rowHeights, (std::vector<double>{102, 103}));
  EXPECT_DOUBLE_EQ(narrow.height, 102 + 16 + 103);
  EXPECT_EQ(narrow.origin(1, 16), QPointF(341, 0));
  // The second row starts below the first and one gap: 102 + 16 = 118.
  EXPECT_EQ(narrow.origin(3, 16), QPointF(0, 118));
}

TEST(CardGridTest, CardsAreAskedForTheirHeightAtTheColumnWidth) {
  // A card whose text wraps is taller in a narrower column.
  const auto wrapping = [](int, double width) { return width < 300 ? 200.0 : 100.0; };
  // Four columns of 240 wrap, giving one row of 200. At 1007 the columns are 325 wide, so nothing
  // wraps, and two rows of 100 with a gap make 216.
  EXPECT_DOUBLE_EQ(CardGrid::layout(1008, 240, 16, 4, wrapping).height, 200);
  EXPECT_DOUBLE_EQ(CardGrid::layout(1007, 240, 16, 4, wrapping).height, 216);
}

TEST(CardGridTest, WithoutAWidthAllCardsStandSideBySide) {
  const auto grid = CardGrid::layout(std::nullopt, 240, 16, 3, [](int, double) { return 50.0; });
  // With no width to divide, the columns keep their minimum: 720 + 32 = 752. An infinite width has
  // to be treated the same way.
  EXPECT_DOUBLE_EQ(grid.width, 3 * 240 + 2 * 16);
  EXPECT_EQ(grid.columns, 3);
  const auto infinite =
      CardGrid::layout(std::numeric_limits<double>::infinity(), 240, 16, 3, [](int, double) { return 50.0; });
  EXPECT_DOUBLE_EQ(infinite.width, 3 * 240 + 2 * 16);
}

TEST(CardGridTest, AnEmptyGridHasNoSize) {
  const auto grid = CardGrid::layout(std::nullopt, 240, 16, 0, [](int, double) { return 50.0; });
  // Zero cards need a case of their own, since the width formula would give one negative gap, -16.
  EXPECT_EQ(grid.width, 0);
  EXPECT_EQ(grid.height, 0);
  EXPECT_TRUE(grid.rowHeights.empty());
}

TEST(CardGridTest, CardButtonsOfOneRowSitLevelAtTheBottom) {
  test::QmlScene scene(R"(
CardGrid {
    width: 600
    minimumColumnWidth: 240
    spacing: 16
    OverviewCard {
        objectName: "short"
        CardHeading { text: "Sync" }
        CardButtons { DesignButton { objectName: "shortButton"; text: "Sync now" } }
    }
    OverviewCard {
        objectName: "tall"
        CardHeading { text: "Storage" }
        Text { text: "one" }
        Text { text: "two" }
        Text { text: "three" }
        CardButtons { DesignButton { objectName: "tallButton"; text: "Change" } }
    }
    Repeater {
        model: 1
        OverviewCard { objectName: "third"; CardHeading { text: "Plaud" } }
    }
}
)",
                       {700, 600});
  auto* shortCard = scene.item("short");
  auto* tallCard = scene.item("tall");
  auto* third = scene.item("third");
  // At 600 two columns fit, each (600 - 16) / 2 = 292 wide, so the second starts at 308.
  EXPECT_DOUBLE_EQ(shortCard->width(), 292);
  EXPECT_DOUBLE_EQ(tallCard->x(), 308);
  EXPECT_DOUBLE_EQ(shortCard->height(), tallCard->height());
  // The short card is stretched to its row, which is what leaves room to push its button down.
  EXPECT_GT(shortCard->height(), shortCard->implicitHeight());
  // The third card, made by the repeater, starts the second row.
  EXPECT_DOUBLE_EQ(third->x(), 0);
  EXPECT_DOUBLE_EQ(third->y(), tallCard->height() + 16);
  EXPECT_DOUBLE_EQ(scene.root()->height(), third->y() + third->height());

  // The buttons have different parents, so their lower edges are compared in scene coordinates.
  const auto bottomOf = [&](const char* name) {
    auto* button = scene.item(name);
    return button->mapToScene(QPointF(0, button->height())).y();
  };
  EXPECT_DOUBLE_EQ(bottomOf("shortButton"), bottomOf("tallButton"));
  // The buttons end 16 pixels above the card's lower edge, its padding.
  EXPECT_DOUBLE_EQ(bottomOf("tallButton"), tallCard->mapToScene(QPointF(0, tallCard->height() - 16)).y());
}

} // namespace
} // namespace velmora
