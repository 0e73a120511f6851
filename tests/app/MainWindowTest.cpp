/*
 * Tests the main window against a real AppModel from the fixture, by clicking and hovering over
 * items in the loaded QML scene. The sidebar and the model's pane property are checked in both
 * directions: a click must change the model, and a change in the model must move the selection.
 * Other tests cover row colours, layout widths, and which state outlives a pane or a window. The
 * model is declared before each scene, so it outlives the window that uses it.
 */
#include "AppModelFixture.h"
#include "Eventually.h"
#include "WindowScene.h"

#include <QColor>
#include <QSignalSpy>
#include <QTest>

namespace velmora {
namespace {

using MainWindowTest = test::AppModelFixture;

const QStringList paneNames{"overview", "recordings", "settings", "diagnostics"};

// Joins the names of all selected rows, so comparing with one name also proves that no other row
// is selected: two would give "overviewsettings", none an empty string.
QString selectedRow(const test::WindowScene& scene) {
  QString selected;
  for (const auto& pane : paneNames)
    if (scene.item("row_" + pane)->property("selected").toBool()) selected += pane;
  return selected;
}

TEST_F(MainWindowTest, TheSidebarAndTheModelChooseThePaneTogether) {
  auto model = startedModel();
  test::WindowScene scene("MainWindow.qml", model.get());
  EXPECT_EQ(selectedRow(scene), "overview");
  EXPECT_NE(scene.find("overviewPane"), nullptr);

  QSignalSpy changed(model.get(), &AppModel::paneChanged);
  // The row of the pane shown changes nothing.
  scene.click(scene.item("row_overview"));
  EXPECT_EQ(changed.count(), 0);

  // Overview comes last because it is already showing; each click here therefore really changes
  // the pane.
  for (const auto& pane : {"recordings", "settings", "diagnostics", "overview"}) {
    SCOPED_TRACE(pane);
    scene.click(scene.item(QStringLiteral("row_") + pane));
    EXPECT_EQ(model->property("pane").toString(), pane);
    EXPECT_EQ(selectedRow(scene), pane);
    EXPECT_NE(scene.find(pane + QStringLiteral("Pane")), nullptr);
  }

  // From outside, as the panel or a notification would.
  model->openMain(MainPane::diagnostics);
  scene.settle();
  EXPECT_EQ(selectedRow(scene), "diagnostics");
  EXPECT_NE(scene.find("diagnosticsPane"), nullptr);
  // The previous pane must be gone from the scene, not merely deselected.
  EXPECT_EQ(scene.find("overviewPane"), nullptr);
}

TEST_F(MainWindowTest, OnlyTheSelectedRowHasTheAccentFill) {
  auto model = startedModel();
  model->setPane(MainPane::recordings);
  test::WindowScene scene("MainWindow.qml", model.get());
  // Under the pointer too.
  QTest::mouseMove(&scene.window(), scene.item("row_recordings")->mapToScene({20, 15}).toPoint());
  // Lets the hover take effect before the colours are read; the selected row must keep its accent
  // fill under the pointer.
  scene.settle();
  for (const auto& pane : paneNames) {
    SCOPED_TRACE(pane.toStdString());
    auto* row = scene.item("row_" + pane);
    const auto fill = row->findChild<QQuickItem*>("fill")->property("color").value<QColor>();
    const auto title = row->findChild<QQuickItem*>("title")->property("color").value<QColor>();
    if (pane == "recordings") {
      EXPECT_EQ(fill, QColor("#0A64D8"));
      EXPECT_EQ(title, QColor("#FFFFFF"));
    } else {
      // Only the alpha matters here, as a fully transparent fill has no visible colour.
      EXPECT_EQ(fill.alpha(), 0);
      EXPECT_EQ(title, QColor("#1D1D1F"));
    }
  }
  // Another row under the pointer shows a faint fill.
  QTest::mouseMove(&scene.window(), scene.item("row_settings")->mapToScene({20, 15}).toPoint());
  scene.settle();
  const auto hovered =
      scene.item("row_settings")->findChild<QQuickItem*>("fill")->property("color").value<QColor>();
  // Accepts an alpha from 0.05 to 0.07, faint but distinct from the transparent fill of a row at
  // rest.
  EXPECT_NEAR(hovered.alphaF(), 0.06, 0.01);
}

TEST_F(MainWindowTest, ThePaneStartsAfreshEachTimeItIsShown) {
  auto model = startedModel();
  test::WindowScene scene("MainWindow.qml", model.get());
  scene.click(scene.item("row_diagnostics"));
  scene.click(scene.item("copyLogCommand"));
  // The changed label is the state that must not survive leaving the pane.
  EXPECT_EQ(scene.item("copyLogCommand")->property("text").toString(), "Copied");

  scene.click(scene.item("row_overview"));
  scene.click(scene.item("row_diagnostics"));
  EXPECT_EQ(scene.item("copyLogCommand")->property("text").toString(), "Copy log command");
}

TEST_F(MainWindowTest, TheSidebarKeepsItsWidthAndTheWindowItsMinimum) {
  auto model = startedModel();
  // Starts at the minimum width and goes up, so extra room must go to the detail area alone.
  for (const auto width : {720, 1040, 1600}) {
    SCOPED_TRACE(width);
    test::WindowScene scene("MainWindow.qml", model.get(), {width, 600});
    EXPECT_EQ(scene.window().minimumSize(), QSize(720, 480));
    EXPECT_DOUBLE_EQ(scene.item("sidebar")->width(), 199);
    const auto* detail = scene.item("detail");
    // The sidebar's 199 and one more unit put the detail at 200; at a window width of 720 it is
    // left with 520.
    EXPECT_DOUBLE_EQ(detail->x(), 200);
    EXPECT_DOUBLE_EQ(detail->width(), width - 200);
  }
}

// With a tray, recording and Quit are the panel's alone.
TEST_F(MainWindowTest, WithATrayTheWindowLeavesRecordingAndQuitToThePanel) {
  auto model = startedModel();
  test::WindowScene scene("MainWindow.qml", model.get());
  EXPECT_EQ(scene.find("panelActions"), nullptr);
  EXPECT_EQ(scene.find("recordingSection"), nullptr);
  auto* pane = scene.item("detail");
  // The detail area reaches the bottom edge, so no row of actions takes up space beneath it.
  EXPECT_EQ(pane->y() + pane->height(), scene.window().height());
}

TEST_F(MainWindowTest, ClosingTellsTheModelAndKeepsThePane) {
  auto model = startedModel();
  model->setPane(MainPane::settings);
  // Set so that closing has something to clear; the pane, by contrast, must be kept.
  model->setOpenRecordingID("r1");
  {
    test::WindowScene scene("MainWindow.qml", model.get());
    EXPECT_EQ(selectedRow(scene), "settings");
    scene.window().close();
    scene.settle();
  }
  EXPECT_EQ(model->openRecordingID(), std::nullopt);
  EXPECT_EQ(model->pane(), MainPane::settings);

  // The first scene has already been destroyed by its block, so the selection here can come only
  // from the model.
  test::WindowScene reopened("MainWindow.qml", model.get());
  EXPECT_EQ(selectedRow(reopened), "settings");
}

} // namespace
} // namespace velmora
