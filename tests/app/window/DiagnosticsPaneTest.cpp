#include "ComposedAppFixture.h"
#include "CoreSessionProbe.h"
#include "Eventually.h"
#include "QmlScene.h"

#include "app/window/DiagnosticsModel.h"
#include "core/bucket/BucketKeyStore.h"
#include "core/settings/StateStore.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// The pane over the real application. Its ElevenLabs service answers the
// checks' balance read only once the test lets it, so that a run can be
// caught while it is under way.
struct DiagnosticsPaneTest : test::ComposedAppTest {
  std::atomic<bool> holding = false;
  test::LoopbackServer elevenLabs{[this](httplib::Server& server) {
    server.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      for (int waited = 0; holding && waited < 1000; ++waited) std::this_thread::sleep_for(10ms);
      response.status = 401;
      response.set_content(R"({"detail":{"status":"invalid_api_key","message":"Invalid API key"}})",
                           "application/json");
    });
  }};
  test::ComposedApp app;
  std::unique_ptr<test::QmlScene> scene;
  quint64 clock = 1000000;

  void TearDown() override { holding = false; }

  // Starts the application; the pane is shown once the first snapshot is there.
  void start(Environment more = {}) {
    more.emplace("VELMORA_ELEVENLABS_API_BASE", elevenLabs.url());
    more.emplace("ELEVEN_LABS_API_KEY", "xi-test-key-0123");
    app = startedModel(std::move(more));
    if (app.session().coordinator()) {
      ASSERT_TRUE(test::eventually([&] { return app.session().snapshot().has_value(); }));
    }
  }
  // Shows the pane over the application's models, as the main window does.
  void present(QSize size = {700, 600}) {
    scene = std::make_unique<test::QmlScene>(
        QString("DiagnosticsPane { width: %1; height: %2 }").arg(size.width()).arg(size.height()).toUtf8(),
        size,
        QVariantMap{{"status", QVariant::fromValue(&app.app().status())},
                    {"diagnostics", QVariant::fromValue(&diagnostics())},
                    {"services", QVariant::fromValue(&app.session().services())}});
  }
  void show(Environment more = {}) {
    start(std::move(more));
    present();
  }

  DiagnosticsModel& diagnostics() const { return app.app().diagnostics(); }
  bool runEnds() {
    holding = false;
    return test::eventually([&] { return !diagnostics().running(); }, 30000ms);
  }

  QQuickItem* item(const QString& name) const { return scene->item(name); }
  QString text(const QString& name) const { return item(name)->property("text").toString(); }
  bool shows(const QString& name) const { return item(name)->isVisible(); }
  static QQuickItem* part(const QQuickItem* row, const char* name) {
    return row->findChild<QQuickItem*>(name);
  }

  // Clicks in quick succession on the list's heading; a pause before them
  // ends any earlier run of clicks. (QTest spaces its clicks so that they
  // never count as one run.)
  void tapHeading(int times) {
    clock += 10000;
    const QPointF at = scene->centre(item("checksHeading"));
    for (int tap = 0; tap < times; ++tap) {
      for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, at, at, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
        event.setTimestamp(clock += 20);
        QCoreApplication::sendEvent(&scene->window(), &event);
      }
    }
    scene->settle();
  }

  void setRunning(std::optional<JobKind> kind) {
    CoreSessionProbe::setRunning(app.session(), kind);
    scene->settle();
  }
};

TEST_F(DiagnosticsPaneTest, ChecksRunWhenShownAndTheListSaysWhatItHas) {
  // Without a coordinator (settings that cannot be read) nothing runs.
  std::filesystem::create_directories(home());
  test::writeFile(home() / "settings.json", "{ not json");
  show();
  EXPECT_FALSE(diagnostics().running());
  EXPECT_EQ(text("placeholder"), "No checks yet");
  EXPECT_TRUE(shows("runAgain"));
  scene.reset();
  app.reset();
  std::filesystem::remove(home() / "settings.json");

  start();
  holding = true;
  // Narrow, so that a check's sentence needs more than one line; tall
  // enough for every row.
  present({420, 1400});
  ASSERT_TRUE(diagnostics().running());
  EXPECT_EQ(text("placeholder"), "Reading\u2026");
  EXPECT_FALSE(shows("runAgain"));
  EXPECT_TRUE(shows("runningSpinner"));

  ASSERT_TRUE(runEnds());
  scene->settle();
  const auto checks = diagnostics().checks();
  ASSERT_GT(checks.size(), 1u);
  EXPECT_FALSE(shows("placeholder"));
  for (std::size_t index = 0; index < checks.size(); ++index) {
    SCOPED_TRACE(checks[index].message);
    const auto* row = item(QString("check_%1").arg(index));
    EXPECT_EQ(part(row, "separator")->isVisible(), index > 0);
    EXPECT_EQ(part(row, "statusIcon")->property("icon"), checks[index].ok ? "check" : "cross");
    EXPECT_EQ(part(row, "message")->property("text").toString().toStdString(), checks[index].message);
  }
  // The long sentence of a failed check wraps; the icon stays at the top.
  const auto notifications = std::find_if(checks.begin(), checks.end(), [](const DiagnosticCheck& check) {
    return check.kind == DiagnosticCheck::Kind::notifications;
  });
  ASSERT_NE(notifications, checks.end());
  ASSERT_FALSE(notifications->ok);
  const auto* failed = item(QString("check_%1").arg(notifications - checks.begin()));
  const auto* message = part(failed, "message");
  EXPECT_GT(message->property("lineCount").toInt(), 1);
  EXPECT_LT(part(failed, "statusIcon")->y(), message->y() + 4);

  // During a later run the rows stay.
  holding = true;
  scene->click(item("runAgain"));
  EXPECT_TRUE(diagnostics().running());
  EXPECT_FALSE(shows("placeholder"));
  EXPECT_TRUE(shows("check_0"));
  EXPECT_TRUE(shows("runningSpinner"));
  ASSERT_TRUE(runEnds());

  std::vector<std::optional<JobKind>> jobs;
  QObject::connect(&app.session(), &CoreSession::runningChanged,
                   [&] { jobs.push_back(app.session().running()); });
  scene->settle();
  scene->click(part(item("fullCheck"), "button"));
  ASSERT_TRUE(test::eventually([&] { return !jobs.empty() && !jobs.back(); }, 30000ms));
  EXPECT_EQ(jobs.front(), JobKind::fullCheck);
}

// A recording the last sync left out of the storage is a failed row that
// names its folder and why.
TEST_F(DiagnosticsPaneTest, ARecordingLeftOutOfTheStorageIsAFailedRow) {
  // A storage that refuses every request at once.
  test::LoopbackServer storage{[](httplib::Server& server) {
    const auto refuse = [](const httplib::Request&, httplib::Response& response) { response.status = 403; };
    server.Get(".*", refuse);
    server.Put(".*", refuse);
    server.Delete(".*", refuse);
  }};
  Settings settings;
  settings.transcription.enabled = false;
  settings.storage = StorageSettings{true, storage.url(), "us-east-1", "recordings", "velmora/", false};
  writeSettings(settings);
  const auto config = Config::load(folder.path(), environment());
  BucketKeyStore(config).save(S3Credentials("AKID", "secret"));
  addTranscribed(config, "rec-1", "2025-03-01T09:00:00Z");
  AppState state;
  state.lastRun = RunSummary{test::at("2025-03-02T09:00:00Z"),
                             test::at("2025-03-02T09:01:00Z"),
                             {},
                             {{"rec-1", "the recording ID cannot be a key in the storage"}},
                             exitCode(Outcome::transcriptionIncomplete)};
  StateStore(config.paths.state()).save(state);

  show();
  ASSERT_TRUE(runEnds());
  scene->settle();
  const auto checks = diagnostics().checks();
  const auto line = std::find_if(checks.begin(), checks.end(), [](const DiagnosticCheck& check) {
    return check.kind == DiagnosticCheck::Kind::storageNotCopied;
  });
  ASSERT_NE(line, checks.end());
  EXPECT_EQ(line->message,
            "1 recording is not copied to the storage until it is mended: 2025/03/2025-03-01_0900: "
            "the recording ID cannot be a key in the storage");
  const auto* row = item(QString("check_%1").arg(line - checks.begin()));
  EXPECT_EQ(part(row, "statusIcon")->property("icon"), "cross");
  EXPECT_EQ(part(row, "message")->property("text").toString().toStdString(), line->message);
}

TEST_F(DiagnosticsPaneTest, TheLogCommandIsCopiedAndTheLabelStays) {
  show();
  QGuiApplication::clipboard()->setText("something else");
  scene->click(item("copyLogCommand"));
  const auto copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith("journalctl")) << copied.toStdString();
  EXPECT_EQ(text("copyLogCommand"), "Copied");

  QGuiApplication::clipboard()->clear();
  scene->click(item("copyLogCommand"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);
  EXPECT_EQ(text("copyLogCommand"), "Copied");
}

TEST_F(DiagnosticsPaneTest, ATripleClickOnTheHeadingFlipsTheDeveloperSection) {
  show();
  EXPECT_FALSE(item("developerBox")->isVisible());
  tapHeading(1);
  tapHeading(2);
  EXPECT_FALSE(item("developerBox")->isVisible());
  tapHeading(3);
  EXPECT_TRUE(item("developerBox")->isVisible());
  tapHeading(3);
  EXPECT_FALSE(item("developerBox")->isVisible());
  scene.reset();
  app.reset();

  // Developer mode in the environment keeps it open.
  show({{"VELMORA_DEBUG", "1"}});
  EXPECT_TRUE(item("developerBox")->isVisible());
  tapHeading(3);
  EXPECT_TRUE(item("developerBox")->isVisible());
}

TEST_F(DiagnosticsPaneTest, AFullCheckShowsItsOutcomeWhenItEnds) {
  show();
  ASSERT_TRUE(runEnds());
  auto snapshot = *app.session().snapshot();
  EXPECT_FALSE(shows("fullCheckOutcome"));
  setRunning(JobKind::fullCheck);
  EXPECT_FALSE(shows("fullCheckOutcome"));
  setRunning(std::nullopt);
  // The status is read again after the job.
  snapshot.lastRun = LastRunInfo{test::at("2026-03-02T10:00:00Z"), test::at("2026-03-02T10:01:00Z"),
                                 exitCode(Outcome::partialSync)};
  CoreSessionProbe::show(app.session(), snapshot, *app.session().config());
  scene->settle();
  ASSERT_TRUE(shows("fullCheckOutcome"));
  EXPECT_EQ(text("fullCheckOutcome"), "Last run: some recordings failed");
  // A problem of the job is told instead.
  app.session().setMessage("The archive folder cannot be read");
  scene->settle();
  EXPECT_EQ(text("fullCheckOutcome"), "The archive folder cannot be read");
  // Another job leaves the outcome; a new check clears it.
  setRunning(JobKind::sync);
  setRunning(std::nullopt);
  EXPECT_TRUE(shows("fullCheckOutcome"));
  setRunning(JobKind::fullCheck);
  EXPECT_FALSE(shows("fullCheckOutcome"));
}

} // namespace
} // namespace velmora
