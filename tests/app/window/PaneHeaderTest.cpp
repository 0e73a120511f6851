#include "QmlScene.h"

#include <gtest/gtest.h>

#include <QRectF>

#include <vector>

namespace velmora {
namespace {

// The Recordings pane's header at 10,000 recordings: a caption and two
// buttons, wider together than a narrow pane leaves beside the title.
constexpr auto recordingsHeader = R"(
  Item {
    property alias headerWidth: header.width
    PaneHeader {
      id: header
      objectName: "header"
      title: "Recordings"
      Text {
        objectName: "count"
        text: "10000 transcribed recordings"
        font: Theme.caption
      }
      DesignButton { objectName: "select"; text: "Select all with unidentified speakers" }
      DesignButton { objectName: "import"; text: "Import audio…" }
    }
  })";

class PaneHeaderTest : public ::testing::Test {
protected:
  QRectF bounds(const char* name) {
    auto* item = scene.item(name);
    return item->mapRectToItem(scene.item("header"), QRectF(0, 0, item->width(), item->height()));
  }
  // The title first, then the trailing items.
  std::vector<QRectF> items() {
    return {bounds("paneTitle"), bounds("count"), bounds("select"), bounds("import")};
  }

  test::QmlScene scene{recordingsHeader, {2000, 400}};
};

TEST_F(PaneHeaderTest, TrailingItemsStayInsideTheMarginsAtAnyWidth) {
  // From a pane wide enough for one line down to one that holds a single button per line.
  for (const double width : {1400.0, 700.0, 600.0, 560.0, 420.0, 300.0}) {
    SCOPED_TRACE(width);
    scene.setProperty("headerWidth", width);
    scene.settle();
    const double height = scene.item("header")->height();
    const auto placed = items();
    for (std::size_t i = 0; i < placed.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_GE(placed[i].left(), 24 - 0.5);
      EXPECT_LE(placed[i].right(), width - 24 + 0.5);
      EXPECT_GE(placed[i].top(), 0);
      EXPECT_LE(placed[i].bottom(), height);
      for (std::size_t j = i + 1; j < placed.size(); ++j) EXPECT_FALSE(placed[i].intersects(placed[j])) << j;
    }
  }
}

TEST_F(PaneHeaderTest, ACaptionIsCentredOnTheButtonsBesideIt) {
  for (const double width : {1400.0, 600.0}) {
    SCOPED_TRACE(width);
    scene.setProperty("headerWidth", width);
    scene.settle();
    EXPECT_NEAR(bounds("count").center().y(), bounds("select").center().y(), 1);
  }
}

} // namespace
} // namespace velmora
