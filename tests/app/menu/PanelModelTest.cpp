/*
 * Drives the tray view over a started application in both directions: a test changes the recorder
 * or the settings file and reads the items, or clicks an item and reads what reached the recorder,
 * the window model or the QML engine. Settings the start must find are written before `show()`,
 * which starts the application and then builds the view on its models. Changes made outside
 * `click()` need a settle before an item is read. The last two tests leave the view out and call
 * the models directly.
 */
#include "ComposedAppFixture.h"
#include "Eventually.h"
#include "QmlScene.h"

#include "OpenedUrls.h"

#include "core/record/RecordingText.h"
#include "core/settings/Defaults.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace velmora {
namespace {

// The tray panel's content over the real application model: what the
// panel reads is there in the shapes it expects, and its controls reach
// the model and the recorder.
struct PanelModelTest : test::ComposedAppTest {
  // Declared before the scene so that it is destroyed after it: the view holds pointers to models
  // this application owns.
  test::ComposedApp model;
  std::unique_ptr<test::QmlScene> scene;

  // Starts the application first, since the scene is given pointers into it. The tests call this
  // at most once each.
  void show(Environment more = {}) {
    model = startedModel(std::move(more));
    auto& app = model.app();
    scene =
        std::make_unique<test::QmlScene>("MenuView {}", QSize{300, 800},
                                         QVariantMap{{"status", QVariant::fromValue(&app.status())},
                                                     {"panel", QVariant::fromValue(&app.panel())},
                                                     {"updates", QVariant::fromValue(&app.updates())},
                                                     {"mainWindow", QVariant::fromValue(&app.mainWindow())},
                                                     {"settings", QVariant::fromValue(&app.settings())},
                                                     {"recordings", QVariant::fromValue(&app.recordings())}});
  }
  QQuickItem* item(const char* name) { return scene->item(QString::fromLatin1(name)); }
  QString text(const char* name) { return item(name)->property("text").toString(); }
  // Settles after the click, so the caller can read the effect at once.
  void click(const char* name) {
    scene->click(item(name));
    scene->settle();
  }
};

TEST_F(PanelModelTest, AFreshInstallationShowsTheModelsSummaryItsWarningsAndNoLastSync) {
  show();
  // The first snapshot arrives some time after the start; until then the summary may still say
  // "reading".
  ASSERT_TRUE(test::eventually([&] { return model.session().snapshot().has_value(); }));
  scene->settle();

  EXPECT_TRUE(model.app().status().property("coordinator").toBool());
  EXPECT_NE(model.app().status().config(), nullptr);
  EXPECT_EQ(model.app().status().property("configError").toString(), "");
  const auto* summary = model.app().panel().property("menuSummary").value<QObject*>();
  // Compared with the summary object instead of fixed words, so the test holds for whichever state
  // the fresh application reaches once it has read.
  EXPECT_NE(summary->property("state").toString(), "reading");
  EXPECT_EQ(text("headline"), summary->property("headline").toString());
  EXPECT_EQ(text("summaryDetail"), summary->property("detail").toString());
  EXPECT_FALSE(item("lastSync")->isVisible());
  EXPECT_EQ(scene->property("snapshot").value<QObject*>()->property("takenAt").toDateTime().isValid(), true);
  // Stops here when there are none, as front() on an empty vector is undefined.
  ASSERT_FALSE(model.session().warnings().empty());
  EXPECT_EQ(item("warning0")->property("text").toString(),
            QString::fromStdString(model.session().warnings().front().text));
}

TEST_F(PanelModelTest, SettingsThatCannotBeReadShowTheirErrorAndDisableJobsAndRecording) {
  std::filesystem::create_directories(home());
  test::writeFile(home() / "settings.json", "{ not json");
  show();

  EXPECT_FALSE(model.app().status().property("coordinator").toBool());
  EXPECT_EQ(model.app().status().config(), nullptr);
  EXPECT_TRUE(item("configError")->isVisible());
  EXPECT_EQ(text("configError"), QString::fromStdString(*model.session().configError()));
  EXPECT_FALSE(item("start")->isEnabled());
  EXPECT_FALSE(item("syncButton")->isEnabled());
  EXPECT_FALSE(item("openArchiveRow")->isEnabled());
}

TEST_F(PanelModelTest, TheRecordingControlsReachTheRecorder) {
  show();
  click("start");
  ASSERT_EQ(recorder->starts, std::vector{RecordingMode::audioOnly});

  // Fields first, state second: setState() is what tells the view to read them. 0.5 is exact in
  // float and double, so the widened level compares equal below.
  recorder->shownText = RecordingText{"00:05", false, std::nullopt, false};
  recorder->shownLevel = 0.5F;
  recorder->setState(RecordingSession::State::recording());
  scene->settle();
  ASSERT_TRUE(item("recordingBar")->isVisible());
  EXPECT_EQ(text("time"), "00:05");
  EXPECT_DOUBLE_EQ(item("level")->property("level").toDouble(), 0.5);

  click("pauseResume");
  EXPECT_EQ(recorder->pauses, 1);
  // One button serves both ways: while recording it pauses, and once the test has put the recorder
  // in the paused state the same click resumes.
  recorder->shownText->paused = true;
  recorder->setState(RecordingSession::State::paused());
  scene->settle();
  click("pauseResume");
  EXPECT_EQ(recorder->resumes, 1);

  click("stopRecording");
  EXPECT_EQ(recorder->stops, std::vector{RecordingEnd::stop});
}

TEST_F(PanelModelTest, AFailedStartShowsTheRecordersMessage) {
  show();
  recorder->failure = "The microphone cannot be recorded";
  recorder->setState(RecordingSession::State::idle());
  scene->settle();
  EXPECT_TRUE(item("recorderMessage")->isVisible());
  EXPECT_EQ(text("recorderMessage"), "The microphone cannot be recorded");
}

TEST_F(PanelModelTest, QuitAsksTheEngineToQuitWhichTheShellRoutesToTheQuitDecision) {
  show();
  // Counts the engine's signal, so the request to quit can be seen while the test goes on running.
  QSignalSpy quit(&scene->engine(), &QQmlEngine::quit);
  click("quitRow");
  EXPECT_EQ(quit.count(), 1);
}

TEST_F(PanelModelTest, TheOpenWindowRowOpensTheMainWindowThroughTheModel) {
  show();
  std::vector<std::string> opened;
  model.mainWindow().setOpenWindowAction(
      [&](const std::string& identifier) { opened.push_back(identifier); });
  // A new user's window, opened by the start routine, is not the panel's.
  opened.clear();
  click("openWindowRow");
  EXPECT_EQ(opened, std::vector<std::string>{"main"});
}

TEST_F(PanelModelTest, TheRecordersFieldsSignalOnlyWhenTheirValueChanges) {
  model = startedModel();
  auto* view = model.app().panel().recorder();
  QSignalSpy text(view, SIGNAL(textChanged()));
  QSignalSpy level(view, SIGNAL(levelChanged()));

  // Only the level differs from what the view last had, so one levelChanged and no textChanged;
  // the second setState() repeats 0.25 and leaves the count at 1.
  recorder->shownLevel = 0.25F;
  recorder->setState(RecordingSession::State::idle());
  EXPECT_EQ(text.count(), 0);
  EXPECT_EQ(level.count(), 1);
  recorder->setState(RecordingSession::State::idle());
  EXPECT_EQ(level.count(), 1);
}

TEST_F(PanelModelTest, TheArchiveAndTheDownloadPageOpenOnTheDesktop) {
  test::OpenedUrls opened({"file", "http", "https"});
  auto app = startedModel();
  app.app().panel().openArchive();
  ASSERT_EQ(opened.urls.size(), 1u);
  EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), app.session().config()->paths.archive.string());

  // The page is set when the application is built; an empty one opens nothing.
  const QUrl page(QString::fromUtf8(Defaults::downloadPage.data(), Defaults::downloadPage.size()));
  app.app().updates().openDownloadPage();
  // The archive is already one entry, so a page adds a second and an empty one leaves the count at
  // 1.
  EXPECT_EQ(opened.urls.size(), page.host().isEmpty() ? 1u : 2u);
}

} // namespace
} // namespace velmora
