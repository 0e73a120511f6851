/*
 * Pins the panes' order and their raw names, titles and icons, by walking the list of panes beside
 * a table of expected values. Raw names are checked in both directions, and near misses must give
 * no pane.
 */
#include "app/window/MainPane.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(MainPaneTest, FourPanesInTheSidebarsOrderWithTheirTitlesAndIcons) {
  struct Expected {
    MainPane pane;
    std::string_view raw;
    std::string_view title;
    LineIcon icon;
  };
  const Expected expected[] = {
      {MainPane::overview, "overview", "Overview", LineIcon::overview},
      {MainPane::recordings, "recordings", "Recordings", LineIcon::recordings},
      {MainPane::settings, "settings", "Settings", LineIcon::settings},
      {MainPane::diagnostics, "diagnostics", "Diagnostics", LineIcon::diagnostics},
  };
  // This has to stop the test on a mismatch, because the loop uses the list's size to index the
  // table.
  ASSERT_EQ(allMainPanes.size(), std::size(expected));
  for (std::size_t index = 0; index < allMainPanes.size(); ++index) {
    const auto& [pane, raw, paneTitle, paneIcon] = expected[index];
    SCOPED_TRACE(raw);
    EXPECT_EQ(allMainPanes[index], pane);
    EXPECT_EQ(rawValue(pane), raw);
    EXPECT_EQ(mainPaneFromRawValue(raw), pane);
    EXPECT_EQ(title(pane), paneTitle);
    EXPECT_EQ(icon(pane), paneIcon);
  }
}

TEST(MainPaneTest, OnlyTheExactCaseNamesNameAPane) {
  // "Overview" is a title, not a raw name; case and surrounding spaces both count.
  for (const auto* text : {"Overview", "RECORDINGS", " settings", "settings ", "", "sidebar"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(mainPaneFromRawValue(text), std::nullopt);
  }
}

} // namespace
} // namespace velmora
