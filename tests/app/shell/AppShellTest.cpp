/*
 * Runs the shell on the offscreen platform, with the real delegate and model behind it and a fake
 * recorder, and works its windows as a user would, by mouse and keyboard. The shell borrows the
 * delegate, so the delegate is made first and outlives it. Quitting from the panel or by Ctrl+Q
 * ends in the terminate callback, which here counts instead of ending the process. Windows are
 * found through Qt's list of top-level windows and items by their object names, so renaming an
 * item breaks these tests.
 */
#include "app/shell/AppShell.h"

#include "Eventually.h"
#include "FakeRecorder.h"
#include "FakeSettingsPortal.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// The shell without a tray (offscreen): the panel it opens reads the real
// model and quits through the delegate.
struct AppShellTest : testing::Test {
  test::TempDir folder;
  int terminations = 0;

  std::unique_ptr<AppDelegate> delegate() {
    Environment environment{{"HOME", folder.path().string()},
                            {"VELMORA_HOME", (folder / "home").string()},
                            {"XDG_CONFIG_HOME", (folder / "config").string()},
                            {"VELMORA_API_BASE", "http://127.0.0.1:9"}};
    AppComposition::Dependencies dependencies{
        std::move(environment),
        {[](const std::filesystem::path&) { return std::optional<double>(1.0); }, folder / "velmora"},
        [](SyncCoordinator*, AppRecorder::Notify) { return std::make_unique<test::FakeRecorder>(); }};
    auto made = std::make_unique<AppDelegate>(
        std::move(dependencies), [this] { ++terminations; }, 60s);
    QSignalSpy started(&made->app().controller(), &AppController::started);
    EXPECT_TRUE(started.wait(5000));
    return made;
  }

  // Tells the two windows apart by their frame: the panel has none, the main window has one. The
  // first visible match is returned, so a visible window left over from elsewhere could be taken
  // for it. Null means that no such window is shown.
  static QQuickWindow* shown(bool frameless) {
    for (auto* window : QGuiApplication::topLevelWindows())
      if (window->isVisible() && window->flags().testFlag(Qt::FramelessWindowHint) == frameless)
        return qobject_cast<QQuickWindow*>(window);
    return nullptr;
  }
  static QQuickWindow* panel() { return shown(true); }
  static QQuickWindow* mainWindow() { return shown(false); }
};

TEST_F(AppShellTest, ThePanelOpensOverTheModelInsideTheScreenAndItsQuitGoesThroughTheQuitDecision) {
  auto app = delegate();
  AppShell shell(*app);
  shell.openPanel();
  auto* window = panel();
  ASSERT_NE(window, nullptr);
  // The whole window must lie within the area left free by docks and bars, not just its corner.
  EXPECT_TRUE(window->screen()->availableGeometry().contains(window->geometry()));
  // The panel read the model's status on showing.
  ASSERT_TRUE(test::eventually([&] { return app->app().session().snapshot().has_value(); }));

  auto* quit = window->findChild<QQuickItem*>(QStringLiteral("quitRow"));
  ASSERT_NE(quit, nullptr);
  // The click needs window coordinates, while the row knows its own. Its centre is mapped through
  // the scene, whose origin is the window's.
  const auto centre = quit->mapToScene({quit->width() / 2, quit->height() / 2}).toPoint();
  QTest::mouseClick(window, Qt::LeftButton, {}, centre);
  EXPECT_TRUE(test::eventually([&] { return terminations == 1; }));

  // A second activation hides the panel, as a tray menu does.
  shell.openPanel();
  // Quitting left the panel open, since the callback only counts, so this activation is the one
  // that hides it.
  EXPECT_EQ(panel(), nullptr);
}

// Offscreen there is no tray: the main window opens at launch and offers
// what the panel offers, Ctrl+Q included.
TEST_F(AppShellTest, WithoutATrayTheMainWindowOffersThePanelsRecordingSectionAndQuit) {
  auto app = delegate();
  AppShell shell(*app);
  shell.show(LaunchKind::byUser);
  EXPECT_FALSE(shell.hasTray());
  // The window may appear after show() has returned, so it is polled for.
  ASSERT_TRUE(test::eventually([] { return mainWindow() != nullptr; }));
  auto* window = mainWindow();
  auto* actions = window->findChild<QQuickItem*>(QStringLiteral("panelActions"));
  ASSERT_NE(actions, nullptr);
  EXPECT_TRUE(actions->isVisible());
  // Searched for below the actions rather than the window, which proves that the section belongs
  // to them.
  auto* section = actions->findChild<QQuickItem*>(QStringLiteral("recordingSection"));
  ASSERT_NE(section, nullptr);
  EXPECT_TRUE(section->findChild<QQuickItem*>(QStringLiteral("start"))->isEnabled());
  EXPECT_NE(section->findChild<QQuickItem*>(QStringLiteral("modeMenuButton")), nullptr);
  // The pane ends where the actions begin.
  auto* pane = window->findChild<QQuickItem*>(QStringLiteral("detail"));
  EXPECT_LE(pane->y() + pane->height(), actions->y());

  // A shortcut reaches the active window, so the key press has to wait until this one is.
  window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(test::eventually([&] { return terminations == 1; }));
}

// Qt's own dialogs take the window's dark appearance.
TEST_F(AppShellTest, QtsOwnWidgetsAreDarkWhenTheWindowIs) {
  // Started before the delegate and the shell, so the appearance it offers is there when they
  // first ask.
  test::FakeSettingsPortal portal(1);
  auto app = delegate();
  AppShell shell(*app);
  // The palette belongs to the whole application and may change after the shell is built, hence
  // the polling.
  EXPECT_TRUE(test::eventually([] { return QGuiApplication::palette() == WidgetPalette::dark(); }));
}

} // namespace
} // namespace velmora
