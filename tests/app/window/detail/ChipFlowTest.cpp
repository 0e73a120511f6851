/*
 * Checks how ChipFlow lays out chips, first through its static functions and then as a QML item.
 * The static tests feed sizes to arrange, which splits them into rows, and hand those rows to
 * size; place gives the origins directly. The scene tests build a real ChipFlow with rectangles,
 * then change its width and settle before reading the new layout.
 */
#include "app/window/detail/ChipFlow.h"

#include "QmlScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora {
namespace {

using Row = ChipFlow::Row;
using Sizes = std::vector<QSizeF>;

TEST(ChipFlowTest, RowsBreakOnlyWhenTheNextItemPassesTheWidth) {
  const Sizes sizes{{40, 26}, {30, 26}, {20, 16}};
  struct Case {
    const char* name;
    std::optional<double> width;
    std::vector<Row> rows;
  };
  for (const auto& c : {
           // Spacing counts between neighbours: 40 + 6 + 30 + 6 + 20 = 102. At 101 the third item
           // no longer fits, which leaves a first row of 40 + 6 + 30 = 76.
           Case{"open width", std::nullopt, {{{0, 1, 2}, 102, 26}}},
           Case{"infinite width", INFINITY, {{{0, 1, 2}, 102, 26}}},
           Case{"exactly the width", 102, {{{0, 1, 2}, 102, 26}}},
           Case{"one short", 101, {{{0, 1}, 76, 26}, {{2}, 20, 16}}},
           Case{"zero", 0, {{{0}, 40, 26}, {{1}, 30, 26}, {{2}, 20, 16}}},
           Case{"wider item alone", 35, {{{0}, 40, 26}, {{1}, 30, 26}, {{2}, 20, 16}}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChipFlow::arrange(sizes, c.width, 6), c.rows);
  }
  EXPECT_TRUE(ChipFlow::arrange({}, 100, 6).empty());
}

TEST(ChipFlowTest, SizeIsTheWidestRowAndTheRowsWithSpacing) {
  const Sizes sizes{{40, 26}, {30, 26}, {20, 16}};
  EXPECT_EQ(ChipFlow::size(ChipFlow::arrange(sizes, std::nullopt, 6), 6), QSizeF(102, 26));
  EXPECT_EQ(ChipFlow::size(ChipFlow::arrange(sizes, 0, 6), 6), QSizeF(40, 26 + 26 + 16 + 12));
  // A single item wider than the proposal reports more than the proposal.
  EXPECT_EQ(ChipFlow::size(ChipFlow::arrange({{120, 20}}, 50, 6), 6), QSizeF(120, 20));
  EXPECT_EQ(ChipFlow::size({}, 6), QSizeF(0, 0));
}

TEST(ChipFlowTest, ItemsAreCentredOnTheirRowAndRowsStartAtTheLeft) {
  // The first two items end at 60 + 6 + 16 = 82; the third would end at 138, past 90, so it starts
  // a row at 26 + 6 = 32. The 16-high item sits (26 - 16) / 2 = 5 down.
  const auto origins = ChipFlow::place({{60, 26}, {16, 16}, {50, 26}}, 90, 6);
  EXPECT_EQ(origins, (std::vector<QPointF>{{0, 0}, {66, 5}, {0, 32}}));
}

TEST(ChipFlowTest, TheItemWrapsItsChildrenAtItsWidth) {
  test::QmlScene scene(R"(
    Item {
      ChipFlow {
        objectName: "flow"
        width: 110
        spacing: 6
        Rectangle { implicitWidth: 60; implicitHeight: 26 }
        Rectangle { implicitWidth: 16; implicitHeight: 16 }
        Repeater {
          model: 2
          Rectangle { objectName: "repeated" + index; implicitWidth: 50; implicitHeight: 26 }
        }
      }
    })");
  auto* flow = scene.item("flow");
  EXPECT_DOUBLE_EQ(flow->implicitHeight(), 26 + 6 + 26);
  EXPECT_DOUBLE_EQ(flow->implicitWidth(), 60 + 16 + 50 + 50 + 18);
  EXPECT_EQ(scene.item("repeated0")->position(), QPointF(0, 32));
  EXPECT_EQ(scene.item("repeated1")->position(), QPointF(56, 32));

  // Narrower bounds arrange the rows anew.
  flow->setWidth(55);
  scene.settle();
  // At 55 no two neighbours fit together, as even 16 + 6 + 50 is 72. Four rows result, with three
  // gaps between them.
  EXPECT_DOUBLE_EQ(flow->implicitHeight(), 26 * 3 + 16 + 6 * 3);
  EXPECT_EQ(scene.item("repeated1")->position(), QPointF(0, 26 + 16 + 26 + 18));
}

TEST(ChipFlowTest, AnItemWiderThanTheItemIsNarrowedToItsWidth) {
  test::QmlScene scene(R"(
    Item {
      ChipFlow {
        objectName: "flow"
        width: 100
        spacing: 6
        Rectangle { objectName: "wide"; implicitWidth: 300; implicitHeight: 26 }
        Rectangle { objectName: "small"; implicitWidth: 40; implicitHeight: 26 }
      }
    })");
  auto* flow = scene.item("flow");
  EXPECT_DOUBLE_EQ(scene.item("wide")->width(), 100);
  EXPECT_EQ(scene.item("small")->position(), QPointF(0, 32));
  EXPECT_DOUBLE_EQ(flow->implicitHeight(), 26 + 6 + 26);
  // Its own proposal still asks for the room of one row.
  EXPECT_DOUBLE_EQ(flow->implicitWidth(), 300 + 6 + 40);

  flow->setWidth(400);
  scene.settle();
  // The narrowing is not permanent: at 400 the row needs only 300 + 6 + 40 = 346, so the implicit
  // width returns.
  EXPECT_DOUBLE_EQ(scene.item("wide")->width(), 300);
  EXPECT_EQ(scene.item("small")->position(), QPointF(306, 0));
}

} // namespace
} // namespace velmora
