#include "app/shell/PanelPlacement.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(PanelPlacementTest, UnderOrOverTheIconAndInsideTheScreen) {
  const QSize panel(300, 400);
  // A bar of 32 along the top, or of 40 along the bottom, of a 1920 by 1080 screen.
  const QRect belowTopBar(0, 32, 1920, 1048);
  const QRect aboveBottomBar(0, 0, 1920, 1040);
  struct Case {
    const char* name;
    QRect icon;
    QRect available;
    QPoint corner;
  };
  const Case cases[] = {
      {"centred under an icon of the top bar", {1500, 4, 24, 24}, belowTopBar, {1361, 32}},
      {"held inside at the right edge", {1890, 4, 24, 24}, belowTopBar, {1620, 32}},
      {"over an icon in the lower half", {900, 1000, 24, 24}, aboveBottomBar, {761, 596}},
      // The bar is outside the available area: the panel stops at its edge.
      {"held inside at the left edge", {4, 1048, 24, 24}, aboveBottomBar, {0, 640}},
      {"beside a bar along the left side", {8, 500, 24, 24}, {48, 0, 1872, 1080}, {48, 528}},
      {"icon unknown: near the top-right corner", {}, belowTopBar, {1612, 40}},
      {"icon unknown on a second screen", {}, {1920, 0, 2560, 1440}, {4172, 8}},
      {"an icon of no size counts as unknown", {1800, 4, 0, 0}, belowTopBar, {1612, 40}},
  };
  for (const auto& [name, icon, available, corner] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PanelPlacement::position(panel, icon, available), corner);
  }
}

TEST(PanelPlacementTest, APanelLargerThanTheScreenStartsAtItsTopLeft) {
  const QRect available(100, 30, 280, 300);
  EXPECT_EQ(PanelPlacement::position({300, 400}, {}, available), QPoint(100, 30));
  EXPECT_EQ(PanelPlacement::position({300, 400}, {200, 0, 24, 24}, available), QPoint(100, 30));
}

} // namespace
} // namespace velmora
