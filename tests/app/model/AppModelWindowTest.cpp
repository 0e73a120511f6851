#include "app/capture/Recorder.h"
#include "app/model/AppModel.h"

#include "AppModelFixture.h"

#include "Eventually.h"
#include "FakeNotificationServer.h"
#include "FakeRecorder.h"
#include "OpenedUrls.h"

#include "core/archive/Archive.h"
#include "core/audio/OggOpus.h"
#include "core/jobs/JobsTestSupport.h"
#include "core/record/RecordTestSupport.h"
#include "core/record/RecordingStore.h"
#include "core/settings/Defaults.h"
#include "core/settings/SettingsStore.h"
#include "core/speech/SpeechModelError.h"
#include "support/FakeModelHub.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <future>

namespace velmora {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view whisperRepo = "ggerganov/whisper.cpp";

struct AppModelWindowTest : testing::Test {
  test::TempDir folder;
  test::FakeRecorder* recorder = nullptr;
  // Reports the model followed up from its construction on.
  std::unique_ptr<QSignalSpy> followedUp;

  using MakeRecorder = AppComposition::RecorderFactory;

  test::ComposedApp startedModel(Environment more = {}, std::string modelHub = "http://127.0.0.1:9",
                                 MakeRecorder makeRecorder = {}) {
    more.emplace("HOME", folder.path().string());
    more.emplace("VELMORA_HOME", (folder / "home").string());
    more.emplace("XDG_CONFIG_HOME", (folder / "config").string());
    more.emplace("VELMORA_API_BASE", "http://127.0.0.1:9");
    more.emplace("VELMORA_ELEVENLABS_API_BASE", "http://127.0.0.1:9");
    if (!makeRecorder)
      makeRecorder = [this](SyncCoordinator*, AppRecorder::Notify) {
        auto made = std::make_unique<test::FakeRecorder>();
        recorder = made.get();
        return made;
      };
    AppComposition::Dependencies dependencies{
        std::move(more),
        {[](const std::filesystem::path&) { return std::optional<double>(1.0); }, folder / "velmora"},
        std::move(makeRecorder)};
    dependencies.modelHub = std::move(modelHub);
    test::ComposedApp model(std::move(dependencies));
    followedUp = std::make_unique<QSignalSpy>(model.get(), &AppModel::reportFollowedUp);
    QSignalSpy started(model.get(), &AppModel::started);
    EXPECT_TRUE(started.wait(5000));
    return model;
  }
};

TEST_F(AppModelWindowTest, ADownloadRunsOnceAtATimeACancelIsQuietAndTheNextStartsAfresh) {
  test::FakeModelHub hub(test::smallModelRepos());
  hub.setFile(std::string(whisperRepo), "ggml-tiny.bin",
              {.content = std::string(300'000, 'w'), .lfs = true, .pausesHalfway = true});
  auto model = startedModel({}, hub.base());

  model->downloadSpeechModel("tiny");
  EXPECT_TRUE(model->speechDownloading());
  EXPECT_EQ(model->speechDownload(), (SpeechModelDownload{0, 0}));
  // A second press while it runs does nothing: no refusal comes back.
  model->downloadSpeechModel("tiny");
  ASSERT_TRUE(hub.waitUntilPaused());
  ASSERT_TRUE(test::eventually([&] { return model->speechDownload() && model->speechDownload()->done > 0; },
                               10000ms));

  model->cancelSpeechDownload();
  ASSERT_TRUE(test::eventually([&] { return !model->speechDownloading(); }, 10000ms));
  EXPECT_EQ(model->speechDownload(), std::nullopt);
  EXPECT_EQ(model->speechModelError(), std::nullopt);
  ASSERT_TRUE(test::eventually([&] { return model->speechModel().has_value(); }, 5000ms));
  EXPECT_EQ(model->speechModel()->modelID, "tiny");
  EXPECT_NE(model->speechModel()->state, SpeechModelFiles::State::ready());

  hub.setFile(std::string(whisperRepo), "ggml-tiny.bin", {.content = std::string(300'000, 'w'), .lfs = true});
  hub.resume();
  std::vector<std::optional<SpeechModelDownload>> shown;
  QObject::connect(model.get(), &AppModel::speechDownloadChanged,
                   [&] { shown.push_back(model->speechDownload()); });
  model->downloadSpeechModel("tiny");
  ASSERT_TRUE(test::eventually([&] { return !model->speechDownloading(); }, 10000ms));
  ASSERT_TRUE(test::eventually(
      [&] { return model->speechModel()->state == SpeechModelFiles::State::ready(); }, 5000ms))
      << ::testing::PrintToString(model->speechModel()->state);
  EXPECT_EQ(model->speechModelError(), std::nullopt);
  ASSERT_GE(shown.size(), 2u);
  // The second download starts from nothing, and nothing is shown after its end.
  EXPECT_EQ(shown.front()->done, 0u);
  EXPECT_EQ(shown.back(), std::nullopt);
  QTest::qWait(200);
  EXPECT_EQ(model->speechDownload(), std::nullopt);
  EXPECT_EQ(model->property("speechDownload"), QVariant());
}

TEST_F(AppModelWindowTest, TheWarningsAndRefusalsFollowADownloadAndARemovalOfTheSpeechModel) {
  test::FakeModelHub hub(test::smallModelRepos());
  hub.setFile(std::string(whisperRepo), "ggml-tiny.bin", {.content = std::string(300'000, 'w'), .lfs = true});
  Settings settings;
  settings.transcription.engine = ModelProvider::local;
  settings.transcription.localModel = "tiny";
  std::filesystem::create_directories(folder / "home");
  SettingsStore::write(settings, folder / "home" / "settings.json", folder.path());
  auto model = startedModel({}, hub.base());
  const auto saysMissing = [&] {
    return std::any_of(model->warnings().begin(), model->warnings().end(), [](const Warning& warning) {
      return warning.kind == WarningKind::speechModelMissing;
    });
  };
  ASSERT_TRUE(saysMissing());
  EXPECT_EQ(model.recordings().retranscribeUnavailableReason(), "The speech model is not downloaded");

  model->downloadSpeechModel("tiny");
  ASSERT_TRUE(test::eventually([&] { return !model->speechDownloading() && !saysMissing(); }, 10000ms));
  EXPECT_EQ(model.recordings().retranscribeUnavailableReason(), std::nullopt);

  model->removeSpeechModels("tiny");
  ASSERT_TRUE(test::eventually(saysMissing, 10000ms));
  EXPECT_EQ(model.recordings().retranscribeUnavailableReason(), "The speech model is not downloaded");
}

TEST_F(AppModelWindowTest, AFailedDownloadAndARemovalDuringAJobSayWhyAndReadTheStatusAgain) {
  test::FakeModelHub hub(test::smallModelRepos());
  hub.answerListings(std::string(whisperRepo), 500, "");
  auto model = startedModel({}, hub.base());

  model->downloadSpeechModel("tiny");
  ASSERT_TRUE(test::eventually([&] { return !model->speechDownloading(); }, 10000ms));
  ASSERT_TRUE(model->speechModelError());
  EXPECT_TRUE(model->speechModelError()->starts_with("Download failed: ")) << *model->speechModelError();
  EXPECT_TRUE(model->property("speechModelError").toString().startsWith("Download failed: "));

  std::promise<void> release;
  auto job = std::async(std::launch::async, [&, released = release.get_future().share()] {
    return JobSlotProbe::perform(*model->coordinator(), JobKind::sync, JobOrigin::user,
                                 [released](const Config&, const JobDependencies&, JobOrigin origin,
                                            const JobControl&, std::stop_token) {
                                   released.wait();
                                   return JobReport::bare(JobKind::sync, origin, Outcome::success,
                                                          std::nullopt);
                                 });
  });
  ASSERT_TRUE(test::eventually([&] { return model->running().has_value(); }, 5000ms));
  model->removeSpeechModels("tiny");
  ASSERT_TRUE(test::eventually([&] { return model->speechModelError().has_value(); }, 5000ms));
  EXPECT_EQ(model->speechModelError(), "Not removed: " + SpeechModelError::busy().description());
  ASSERT_TRUE(test::eventually([&] { return model->speechModel().has_value(); }, 5000ms));
  release.set_value();
  job.get();
}

TEST_F(AppModelWindowTest, DiagnosticsRunOnceAtATimeAndNotWithoutSettings) {
  struct Case {
    std::string name;
    std::optional<std::string> settings;
    bool runs;
  };
  const Case cases[] = {
      {"settings read", std::nullopt, true},
      {"settings unreadable", "{ not json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder / "home");
    std::filesystem::create_directories(folder / "home");
    if (c.settings) test::writeFile(folder / "home" / "settings.json", *c.settings);
    auto model = startedModel();
    QSignalSpy running(model.get(), &AppModel::diagnosticsRunningChanged);

    model->runDiagnostics();
    model->runDiagnostics();
    EXPECT_EQ(model->diagnosticsRunning(), c.runs);
    ASSERT_TRUE(test::eventually([&] { return !model->diagnosticsRunning(); }, 30000ms));
    EXPECT_EQ(running.count(), c.runs ? 2 : 0);
    EXPECT_EQ(model->diagnostics().empty(), !c.runs);
    const auto shown = model->property("diagnostics").toList();
    ASSERT_EQ(shown.size(), static_cast<qsizetype>(model->diagnostics().size()));
    if (c.runs) {
      const auto first = shown.front().toMap();
      EXPECT_EQ(first["kind"].toString().toStdString(), rawValue(model->diagnostics().front().kind));
      EXPECT_EQ(first["message"].toString().toStdString(), model->diagnostics().front().message);
    }
  }
}

// Linux asks no permission: a notification server that answers means
// allowed. What a run reads is kept for the status and the views, also when
// the server came or went since launch.
TEST_F(AppModelWindowTest, ADiagnosticsRunReadsTheNotificationServerAndKeepsWhatItRead) {
  struct Case {
    std::string name;
    bool serverAtLaunch;
    NotificationPermission permission;
    bool ok;
    std::string message;
  };
  const Case cases[] = {
      {"server started since launch", false, NotificationPermission::allowed, true,
       "Notifications are allowed"},
      {"server gone since launch", true, NotificationPermission::unavailable, false,
       "No notification server is running, so notifications cannot be shown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = c.serverAtLaunch ? std::make_unique<test::FakeNotificationServer>() : nullptr;
    auto model = startedModel();
    ASSERT_TRUE(test::eventually([&] { return model->services().notificationPermission().has_value(); }));
    server = c.serverAtLaunch ? nullptr : std::make_unique<test::FakeNotificationServer>();

    model->runDiagnostics();
    ASSERT_TRUE(test::eventually([&] { return !model->diagnosticsRunning(); }, 30000ms));
    EXPECT_EQ(model->services().notificationPermission(), c.permission);
    const auto& checks = model->diagnostics();
    const auto check = std::find_if(checks.begin(), checks.end(), [](const DiagnosticCheck& each) {
      return each.kind == DiagnosticCheck::Kind::notifications;
    });
    ASSERT_NE(check, checks.end());
    EXPECT_EQ(check->ok, c.ok);
    EXPECT_EQ(check->message, c.message);
  }
}

TEST_F(AppModelWindowTest, ACheckTheUserAsksForShowsItRunningAndRunsOnce) {
  std::atomic<int> asked = 0;
  test::LoopbackServer updates([&](httplib::Server& server) {
    server.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
      ++asked;
      std::this_thread::sleep_for(200ms);
      response.status = 404;
    });
  });
  auto model = startedModel({{"VELMORA_UPDATE_BASE", updates.url()}, {"VELMORA_UPDATES", "1"}});
  // The update scheduler's check at launch comes first; it has ended once
  // its failure is in the status.
  ASSERT_TRUE(test::eventually(
      [&] {
        return asked >= 1 && model->updateStatus() && !model->updateStatus()->checking &&
               model->updateStatus()->failedAt.has_value();
      },
      10000ms));
  asked = 0;

  model->checkForUpdates();
  EXPECT_TRUE(model->updateStatus()->checking);
  EXPECT_TRUE(model->property("updateStatus").toMap()["checking"].toBool());
  model->checkForUpdates();
  ASSERT_TRUE(test::eventually([&] { return !model->updateStatus()->checking; }, 10000ms));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(model->updateStatus()->failedAt.has_value());
}

TEST_F(AppModelWindowTest, TheArchiveAndTheDownloadPageOpenOnTheDesktop) {
  test::OpenedUrls opened({"file", "http", "https"});
  auto model = startedModel();
  model->openArchive();
  ASSERT_EQ(opened.urls.size(), 1u);
  EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), model->config()->paths.archive.string());

  // The page is set when the application is built; an empty one opens nothing.
  const QUrl page(QString::fromUtf8(Defaults::downloadPage.data(), Defaults::downloadPage.size()));
  model->openDownloadPage();
  EXPECT_EQ(opened.urls.size(), page.host().isEmpty() ? 1u : 2u);
}

TEST_F(AppModelWindowTest, ClosingTheMainWindowClosesTheDetailAndTheRecorderShowsItsState) {
  auto model = startedModel();
  model->setOpenRecordingID("2025-04-29-a");
  model->mainWindowClosed();
  EXPECT_EQ(model->openRecordingID(), std::nullopt);

  EXPECT_EQ(model->property("recorderState").toString(), "idle");
  EXPECT_EQ(model->property("recorderTime").toString(), "");
  RecordingText text;
  text.time = "01:02";
  recorder->shownText = text;
  recorder->setState(RecordingSession::State::paused());
  EXPECT_EQ(model->property("recorderState").toString(), "paused");
  EXPECT_EQ(model->property("recorderTime").toString(), "01:02");
}

TEST_F(AppModelWindowTest, TheRecorderFinishesWhatAnEarlierRunLeftAtLaunch) {
  std::filesystem::create_directories(folder / "home");
  const auto archive =
      Config::load(folder.path(), {{"VELMORA_HOME", (folder / "home").string()}}).paths.archive;
  const auto earlierRun = Timestamp::fromParts(1'745'920'800, 0);
  const auto left = RecordingStore(Archive(archive, "UTC"), Trash([](const std::filesystem::path&) {}))
                        .begin(RecordingStore::newID(), earlierRun);
  test::writeFile(left.audioPart(), test::opusOfSamples(3 * 48'000, OggOpus::head(0)));

  Recorder* made = nullptr;
  auto model =
      startedModel({}, "http://127.0.0.1:9", [&](SyncCoordinator* coordinator, AppRecorder::Notify notify) {
        auto recorder = std::make_unique<Recorder>(coordinator, WallClock::system(), std::move(notify));
        made = recorder.get();
        return recorder;
      });
  // The recovered recording's report is followed up beside the start routine.
  ASSERT_TRUE(test::eventually([&] { return followedUp->count() == 1; }, 10000ms));
  EXPECT_EQ(followedUp->at(0).at(0).value<JobReport>().kind, JobKind::finishRecording);
  EXPECT_TRUE(Archive(archive, "UTC").scan().recordings.contains(left.id));

  bool stopped = false;
  made->stop(RecordingEnd::quit, [&] { stopped = true; });
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(test::eventually([&] { return made->permissions().microphone == PermissionState::allowed; }));
}

} // namespace
} // namespace velmora
