#include "ComposedAppFixture.h"
#include "Eventually.h"
#include "WindowScene.h"

#include "core/foundation/Timestamp.h"
#include "core/plaud/TokenStore.h"

#include "FakeSettingsPortal.h"

#include <QAccessible>
#include <QColor>
#include <QDir>
#include <QJSValue>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace velmora {
namespace {

using namespace std::chrono_literals;

using MainWindowTest = test::ComposedAppTest;

const QStringList paneNames{"overview", "recordings", "settings", "diagnostics"};

QString selectedRow(const test::WindowScene& scene) {
  QString selected;
  for (const auto& pane : paneNames)
    if (scene.item("row_" + pane)->property("selected").toBool()) selected += pane;
  return selected;
}

TEST_F(MainWindowTest, TheSidebarAndTheModelChooseThePaneTogether) {
  auto model = startedModel();
  test::WindowScene scene("MainWindow.qml", model.app().viewModels());
  EXPECT_EQ(selectedRow(scene), "overview");
  EXPECT_NE(scene.find("overviewPane"), nullptr);

  QSignalSpy changed(&model.mainWindow(), &MainWindowModel::paneChanged);
  // The row of the pane shown changes nothing.
  scene.click(scene.item("row_overview"));
  EXPECT_EQ(changed.count(), 0);

  for (const auto& pane : {"recordings", "settings", "diagnostics", "overview"}) {
    SCOPED_TRACE(pane);
    scene.click(scene.item(QStringLiteral("row_") + pane));
    EXPECT_EQ(model.mainWindow().property("pane").toString(), pane);
    EXPECT_EQ(selectedRow(scene), pane);
    EXPECT_NE(scene.find(pane + QStringLiteral("Pane")), nullptr);
  }

  // From outside, as the panel or a notification would.
  model.mainWindow().openMain(MainPane::diagnostics);
  scene.settle();
  EXPECT_EQ(selectedRow(scene), "diagnostics");
  EXPECT_NE(scene.find("diagnosticsPane"), nullptr);
  EXPECT_EQ(scene.find("overviewPane"), nullptr);
}

// Only the window's first pane is made a slice at a time, beside the
// window's first frames: every pane chosen after it is there at once, with
// no frame of an empty pane in between.
TEST_F(MainWindowTest, APaneChosenAfterTheFirstIsThereAtOnce) {
  auto model = startedModel();
  test::WindowScene scene("MainWindow.qml", model.app().viewModels());
  ASSERT_NE(scene.find("overviewPane"), nullptr);
  for (const auto pane : {MainPane::diagnostics, MainPane::settings, MainPane::overview}) {
    SCOPED_TRACE(rawValue(pane));
    model.mainWindow().openMain(pane);
    // No event is handled in between.
    EXPECT_NE(scene.find(QString::fromUtf8(rawValue(pane)) + "Pane"), nullptr);
  }
}

TEST_F(MainWindowTest, OnlyTheSelectedRowHasTheAccentFill) {
  auto model = startedModel();
  model.mainWindow().setPane(MainPane::recordings);
  test::WindowScene scene("MainWindow.qml", model.app().viewModels());
  // Under the pointer too.
  QTest::mouseMove(&scene.window(), scene.item("row_recordings")->mapToScene({20, 15}).toPoint());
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
      EXPECT_EQ(fill.alpha(), 0);
      EXPECT_EQ(title, QColor("#1D1D1F"));
    }
  }
  // Another row under the pointer shows a faint fill.
  QTest::mouseMove(&scene.window(), scene.item("row_settings")->mapToScene({20, 15}).toPoint());
  scene.settle();
  const auto hovered =
      scene.item("row_settings")->findChild<QQuickItem*>("fill")->property("color").value<QColor>();
  EXPECT_NEAR(hovered.alphaF(), 0.06, 0.01);
}

TEST_F(MainWindowTest, ThePaneStartsAfreshEachTimeItIsShown) {
  auto model = startedModel();
  test::WindowScene scene("MainWindow.qml", model.app().viewModels());
  scene.click(scene.item("row_diagnostics"));
  scene.click(scene.item("copyLogCommand"));
  EXPECT_EQ(scene.item("copyLogCommand")->property("text").toString(), "Copied");

  scene.click(scene.item("row_overview"));
  scene.click(scene.item("row_diagnostics"));
  EXPECT_EQ(scene.item("copyLogCommand")->property("text").toString(), "Copy log command");
}

// Whether a screen reader is told of an element of this role and name under `node`.
bool told(QAccessibleInterface* node, QAccessible::Role role, const QString& name) {
  if (!node) return false;
  if (node->role() == role && node->text(QAccessible::Name) == name) return true;
  for (int index = 0; index < node->childCount(); ++index)
    if (told(node->child(index), role, name)) return true;
  return false;
}

// The recordings pane is made ahead of its showing, off the window: until
// the click nothing of it is in the window or told to a screen reader, and
// each showing has a pane of its own, shown as if made at the click.
TEST_F(MainWindowTest, TheRecordingsPaneMadeAheadStaysOffTheWindowAndStartsAfresh) {
  auto model = startedModel();
  test::WindowScene scene("MainWindow.qml", model.app().viewModels());
  auto* windowNode = QAccessible::queryAccessibleInterface(&scene.window());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    scene.settle();
    EXPECT_EQ(scene.find("recordingsPane"), nullptr);
    EXPECT_FALSE(told(windowNode, QAccessible::List, "Recordings"));
    EXPECT_FALSE(model.recordings().recordingsVisible());

    scene.click(scene.item("row_recordings"));
    ASSERT_NE(scene.find("recordingsPane"), nullptr);
    EXPECT_TRUE(told(windowNode, QAccessible::List, "Recordings"));
    EXPECT_TRUE(model.recordings().recordingsVisible());
    EXPECT_EQ(scene.window().activeFocusItem(), scene.item("rows"));
    auto* table = scene.item("recordingsPane")->findChild<QObject*>("recordingTable");
    EXPECT_EQ(table->property("sortColumn").toString(), "recorded");
    scene.click(scene.item("column_duration"));
    EXPECT_EQ(table->property("sortColumn").toString(), "duration");

    scene.click(scene.item("row_overview"));
  }
}

// The pane the window made ahead is the one a click places, however long
// the click waits: made without a parent, it would be the JavaScript
// engine's to collect, and the click would make the pane again.
TEST_F(MainWindowTest, TheRecordingsPaneMadeAheadOutlivesAGarbageCollection) {
  auto model = startedModel();
  test::WindowScene scene("MainWindow.qml", model.app().viewModels());
  auto* ahead = scene.window().findChild<QObject*>("recordingsAhead");
  ASSERT_NE(ahead, nullptr);
  QPointer<QObject> made;
  // Made once its types are loaded, beside the window's first frames.
  ASSERT_TRUE(test::eventually([&] {
    made = ahead->property("incubation").value<QJSValue>().property("object").toQObject();
    return !made.isNull();
  }));

  scene.collectGarbage();
  ASSERT_FALSE(made.isNull());
  scene.click(scene.item("row_recordings"));
  EXPECT_EQ(scene.find("recordingsPane"), made.data());
}

TEST_F(MainWindowTest, TheSidebarKeepsItsWidthAndTheWindowItsMinimum) {
  auto model = startedModel();
  for (const auto width : {720, 1040, 1600}) {
    SCOPED_TRACE(width);
    test::WindowScene scene("MainWindow.qml", model.app().viewModels(), {width, 600});
    EXPECT_EQ(scene.window().minimumSize(), QSize(720, 480));
    EXPECT_DOUBLE_EQ(scene.item("sidebar")->width(), 199);
    const auto* detail = scene.item("detail");
    EXPECT_DOUBLE_EQ(detail->x(), 200);
    EXPECT_DOUBLE_EQ(detail->width(), width - 200);
  }
}

// With a tray, recording and Quit are the panel's alone: the window does
// not make them at all, hidden or not.
TEST_F(MainWindowTest, WithATrayTheWindowLeavesRecordingAndQuitToThePanel) {
  auto model = startedModel();
  test::WindowScene scene("MainWindow.qml", model.app().viewModels());
  for (const auto* name : {"panelActions", "recordingSection", "quit"})
    EXPECT_EQ(scene.window().findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
  auto* pane = scene.item("detail");
  EXPECT_EQ(pane->y() + pane->height(), scene.window().height());
}

TEST_F(MainWindowTest, ClosingTellsTheModelAndKeepsThePane) {
  auto model = startedModel();
  model.mainWindow().setPane(MainPane::settings);
  model.detail().setOpenRecordingID("r1");
  {
    test::WindowScene scene("MainWindow.qml", model.app().viewModels());
    EXPECT_EQ(selectedRow(scene), "settings");
    scene.window().close();
    scene.settle();
  }
  EXPECT_EQ(model.detail().openRecordingID(), std::nullopt);
  EXPECT_EQ(model.mainWindow().pane(), MainPane::settings);

  test::WindowScene reopened("MainWindow.qml", model.app().viewModels());
  EXPECT_EQ(selectedRow(reopened), "settings");
}

TEST_F(MainWindowTest, ClosingForgetsTheSettingsDraftAndTheKeyRows) {
  auto model = startedModel();
  auto& settings = model.app().settings();
  model.mainWindow().setPane(MainPane::settings);
  test::WindowScene scene("MainWindow.qml", model.app().viewModels());
  ASSERT_TRUE(settings.settingsDraft().loaded);
  settings.editKey(ModelProvider::openai);
  settings.editStorageKey();
  settings.loadModels({ModelProvider::local, ModelCapability::text}, false);

  scene.window().close();
  scene.settle();
  EXPECT_EQ(settings.settingsDraft(), SettingsDraft());
  EXPECT_TRUE(settings.editingModelKeys().empty());
  EXPECT_EQ(settings.keyFieldRequest(), std::nullopt);
  EXPECT_FALSE(settings.editingStorageKey());
  EXPECT_FALSE(settings.storageKeyFieldRequest());
  EXPECT_TRUE(settings.modelLists().empty());
}

// The name of the control that holds the keyboard focus: a job button by its
// own name rather than its inner button's.
QString focusedControl(QQuickWindow& window) {
  auto* item = window.activeFocusItem();
  if (!item) return {};
  if (item->objectName() == "button" && item->parentItem()) return item->parentItem()->objectName();
  return item->objectName();
}

TEST_F(MainWindowTest, TabWalksTheOverviewWithAVisibleRingAndLogOutIsNotFirst) {
  std::filesystem::create_directories(home());
  TokenStore(home() / "tokens.json")
      .save(TokenSet{"access-1", "refresh-1", "bearer", WallClock::system().now().seconds() * 1000});
  // The account name is asked of a Plaud that is not there; the pane does not wait for it.
  auto model = this->model(environment({{"VELMORA_API_BASE", "http://127.0.0.1:9"}}));
  test::WindowScene scene("MainWindow.qml", model.app().viewModels());
  ASSERT_TRUE(test::eventually([&] { return scene.find("logOut") != nullptr; }, 20s));
  QStringList order;
  for (int stop = 0; stop < 12; ++stop) {
    QTest::keyClick(&scene.window(), Qt::Key_Tab);
    scene.settle();
    order << focusedControl(scene.window());
    auto* focused = scene.window().activeFocusItem();
    ASSERT_NE(focused, nullptr);
    auto* ring = focused->findChild<QQuickItem*>("focusRing");
    ASSERT_NE(ring, nullptr) << order.join(", ").toStdString();
    EXPECT_TRUE(ring->isVisible()) << order.join(", ").toStdString();
  }
  ASSERT_TRUE(order.contains("logOut")) << order.join(", ").toStdString();
  EXPECT_NE(order.first(), "logOut");
  EXPECT_LT(order.indexOf("headerSyncNow"), order.indexOf("logOut")) << order.join(", ").toStdString();
}

// The visible buttons of the window that stand outside it or show a cut
// label: "name (why)".
QStringList cutButtons(QQuickItem* item, double windowWidth, double windowHeight) {
  QStringList cut;
  if (!item->isVisible() || item->opacity() == 0) return cut;
  if (item->inherits("QQuickAbstractButton") && item->width() > 0) {
    const auto at = item->mapToScene({0, 0});
    const auto name = item->objectName().isEmpty() ? item->property("text").toString() : item->objectName();
    if (at.x() < 0 || at.x() + item->width() > windowWidth + 0.5) cut << name + " (outside)";
    auto* label = item->property("contentItem").value<QQuickItem*>();
    if (label && label->property("truncated").toBool()) cut << name + " (label cut)";
  }
  for (auto* child : item->childItems()) cut << cutButtons(child, windowWidth, windowHeight);
  return cut;
}

// The warning rows' buttons with their labels as drawn: "label" or
// "label (cut)" when the button is too narrow for it.
QStringList warningButtons(QQuickItem* item) {
  QStringList found;
  if (!item->isVisible()) return found;
  if (item->objectName() == "plainButton" || item->objectName() == "jobButton") {
    auto* button = item->objectName() == "jobButton" ? item->findChild<QQuickItem*>("button") : item;
    auto* label = button ? button->property("contentItem").value<QQuickItem*>() : nullptr;
    if (button && button->isVisible() && label)
      found << label->property("text").toString() + (label->property("truncated").toBool() ? " (cut)" : "");
    return found;
  }
  for (auto* child : item->childItems()) found << warningButtons(child);
  return found;
}

TEST_F(MainWindowTest, TheOverviewsWarningButtonShowsItsLabelAtAFirstStartAndAfterARestartWithARefusedKey) {
  {
    // A first start: no key.
    auto model = startedModel();
    ASSERT_TRUE(test::eventually([&] { return model.session().snapshot().has_value(); }));
    test::WindowScene scene("MainWindow.qml", model.app().viewModels(), {1040, 640});
    EXPECT_EQ(warningButtons(scene.find("warnings")).join(", ").toStdString(), "Add key\u2026");
  }
  // The provider refused the key stored before this start.
  test::writeFile(home() / "elevenlabs.key", "xi-test-key-0123");
  AppState state;
  state.transcription.paused = Pause::key;
  state.transcription.pausedAt = WallClock::system().now();
  StateStore(home() / "state.json").save(state);
  auto model = startedModel();
  ASSERT_TRUE(test::eventually([&] { return model.session().snapshot().has_value(); }));
  test::WindowScene scene("MainWindow.qml", model.app().viewModels(), {1040, 640});
  EXPECT_EQ(warningButtons(scene.find("warnings")).join(", ").toStdString(), "Change\u2026");
}

TEST_F(MainWindowTest, EveryPaneFitsAtEachSizeInLightAndDarkAndIsKeptAsAScreenshot) {
  auto model = startedModel();
  for (const auto& [id, startAt] :
       {std::pair{"2025-03-01-a", "2025-03-01T09:00:00Z"}, std::pair{"2025-03-02-b", "2025-03-02T09:00:00Z"}})
    addTranscribed(*model.session().config(), id, startAt);
  QDir().mkpath(VELMORA_TEST_ARTEFACTS_DIR);
  for (const bool dark : {false, true}) {
    std::optional<test::FakeSettingsPortal> portal;
    if (dark) portal.emplace(1);
    for (const QSize size : {QSize(800, 600), QSize(1040, 640), QSize(1920, 1080)}) {
      for (const auto& pane : paneNames) {
        SCOPED_TRACE(testing::Message() << pane.toStdString() << " " << size.width() << "x" << size.height()
                                        << (dark ? " dark" : " light"));
        model.mainWindow().setPane(*mainPaneFromRawValue(pane.toStdString()));
        test::WindowScene scene("MainWindow.qml", model.app().viewModels(), size);
        if (pane == "recordings") {
          ASSERT_TRUE(test::eventually([&] { return !model.recordings().recordingsLoading(); }));
        }
        // Wrapped texts settle their heights over a few layout passes.
        QTest::qWait(200);
        scene.settle();
        EXPECT_EQ(cutButtons(scene.window().contentItem(), size.width(), size.height()), QStringList{});
        if (pane == "settings") {
          // Save ends where the form ends.
          const auto right = [](QQuickItem* item) { return item->mapToScene({item->width(), 0}).x(); };
          EXPECT_NEAR(right(scene.item("saveSettings")), right(scene.item("settingsForm")), 1);
        }
        QSignalSpy frames(&scene.window(), &QQuickWindow::frameSwapped);
        scene.window().update();
        EXPECT_TRUE(frames.wait(2000));
        const auto image = scene.window().grabWindow();
        const auto path = QStringLiteral(VELMORA_TEST_ARTEFACTS_DIR "/window-%1-%2x%3-%4.png")
                              .arg(pane)
                              .arg(size.width())
                              .arg(size.height())
                              .arg(dark ? "dark" : "light");
        EXPECT_TRUE(image.save(path)) << path.toStdString();
      }
    }
  }
}

} // namespace
} // namespace velmora
