#include "FakeSettingsPortal.h"
#include "PanelFixture.h"

#include "core/record/RecordingText.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {
namespace {

// The panel's window as the tray loads it, over the models the tray gives it.
struct PanelWindowTest : test::PanelFixture {
  // Made with each window, so that its theme reads the appearance of that moment.
  std::unique_ptr<QQmlEngine> engine;
  // Goes before the engine that made it and the application whose models it shows.
  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<QSignalSpy> refreshes;

  void open() {
    window.reset();
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/Velmora/MenuPanel.qml")));
    auto* object = component.createWithInitialProperties(app.app().panelModels());
    window.reset(qobject_cast<QQuickWindow*>(object));
    if (!window) {
      ADD_FAILURE() << component.errorString().toStdString();
      delete object;
    }
    refreshes = std::make_unique<QSignalSpy>(&session(), &CoreSession::statusTaken);
  }
  // Shows the window and waits for the refresh that showing it asks for.
  void show() {
    const auto asked = refreshes->count() + 1;
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return refreshes->count() == asked; }, 5000));
    settleWindow();
  }
  void settleWindow() {
    QCoreApplication::processEvents();
    QTest::qWait(50);
  }
};

TEST_F(PanelWindowTest, AFramelessWindowThatReadsTheStatusEachTimeItIsShown) {
  start();
  open();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(refreshes->count(), 0);
  show();
  EXPECT_EQ(refreshes->count(), 1);
  window->hide();
  show();
  EXPECT_EQ(refreshes->count(), 2);

  // As wide as the panel, as tall as what it shows.
  setWarnings({});
  settleWindow();
  EXPECT_EQ(window->width(), 300);
  const int height = window->height();
  setWarnings(
      {warning(WarningKind::sessionExpired, "The Plaud session expired", WarningAction::logIn, true)});
  settleWindow();
  EXPECT_GT(window->height(), height + 28);
}

Snapshot lastSyncToday() {
  auto snapshot = test::PanelFixture::snapshotAt("2025-03-05T15:30:00Z", "2025-03-05T15:12:00Z");
  snapshot.archive.recordings = 128;
  snapshot.archive.waiting = 2;
  snapshot.balance = BalanceInfo{3.5, snapshot.takenAt};
  return snapshot;
}

// The states the screenshots show, each made on the real models of a started application.
struct State {
  const char* name;
  std::function<void(PanelWindowTest&)> make;
};

const State states[] = {
    {"idle", [](PanelWindowTest& test) { test.showStatus(lastSyncToday()); }},
    {"syncing",
     [](PanelWindowTest& test) {
       test.showStatus(lastSyncToday());
       test.setRunning(JobKind::sync);
       test.setProgress(JobProgress(JobKind::sync, PassProgress(JobPhase::transcribing, "r1", 2, 7)));
     }},
    {"recording",
     [](PanelWindowTest& test) {
       test.showStatus(lastSyncToday());
       test.recorder->shownText = RecordingText{"12:34", false, "Screen", false};
       test.recorder->shownLevel = 0.6F;
       test.recorderIs(RecordingSession::State::recording());
     }},
    {"warnings",
     [](PanelWindowTest& test) {
       test.showStatus(
           lastSyncToday(),
           {test::PanelFixture::warning(WarningKind::sessionExpired,
                                        "The Plaud session expired; log in again to download new recordings.",
                                        WarningAction::logIn, true),
            test::PanelFixture::warning(WarningKind::noAPIKey, "No OpenAI API key is stored.",
                                        WarningAction::addKey, false, ModelProvider::openai)});
       test.setMessage("The storage refused the access key.");
       test.setUpdate("1.4.0");
     }},
};

// Screenshots of the panel in each state and appearance, kept for a person
// to look at: <build>/artefacts/panel-<state>-<appearance>.png.
TEST_F(PanelWindowTest, ScreenshotsOfEachStateInBothAppearances) {
  QDir().mkpath(VELMORA_TEST_ARTEFACTS_DIR);
  for (const bool dark : {false, true}) {
    std::optional<test::FakeSettingsPortal> portal;
    if (dark) portal.emplace(1);
    const QColor background(dark ? "#1E1E20" : "#FFFFFF");
    for (const auto& [name, make] : states) {
      SCOPED_TRACE(testing::Message() << name << (dark ? " dark" : " light"));
      // The window goes before the models it shows.
      window.reset();
      start();
      open();
      show();
      make(*this);
      settleWindow();
      EXPECT_TRUE(QTest::qWaitFor([&] { return window->color() == background; }));
      // Wrapped texts settle their heights over a few layout passes; the
      // picture is that of a frame drawn after them.
      QTest::qWait(200);
      QSignalSpy frames(window.get(), &QQuickWindow::frameSwapped);
      window->update();
      EXPECT_TRUE(frames.wait(2000));
      const auto image = window->grabWindow();
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(image.width(), 300);
      EXPECT_EQ(image.pixelColor(2, 2), background);
      const auto path = QStringLiteral(VELMORA_TEST_ARTEFACTS_DIR "/panel-%1-%2.png")
                            .arg(QString::fromLatin1(name), dark ? "dark" : "light");
      EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
  }
}

} // namespace
} // namespace velmora
