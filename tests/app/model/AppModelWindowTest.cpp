/*
 * Runs the app model as the windows see it: downloading and removing speech models, the warnings
 * that follow, closing the main window, and the recorder's state in the panel. The fixture
 * composes the whole app inside a temporary folder, with loopback addresses for the services and a
 * fake recorder unless a test brings its own. Tests prepare the fake hub, settings or leftover
 * recordings first, because the model reads them at launch. Work goes on in the background, so the
 * checks poll until a state is reached, and wait for the end of an operation and for the status
 * refreshed after it separately.
 */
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

// The repository in the fake hub whose files or listing the tests replace; it must match the one
// the model downloads "tiny" from.
constexpr std::string_view whisperRepo = "ggerganov/whisper.cpp";

struct AppModelWindowTest : testing::Test {
  test::TempDir folder;
  // Points into the recorder that the app owns, so use it only while the model lives. It stays
  // null until the default factory has run, and also when a test passes its own factory.
  test::FakeRecorder* recorder = nullptr;
  // Reports the model followed up from its construction on.
  std::unique_ptr<QSignalSpy> followedUp;

  using MakeRecorder = AppComposition::RecorderFactory;

  test::ComposedApp startedModel(Environment more = {}, std::string modelHub = "http://127.0.0.1:9",
                                 MakeRecorder makeRecorder = {}) {
    // emplace() doesn't overwrite, so values passed by the test win over these defaults. Home,
    // configuration and data all lie in the temporary folder, which keeps a run away from the
    // user's own files.
    more.emplace("HOME", folder.path().string());
    more.emplace("VELMORA_HOME", (folder / "home").string());
    more.emplace("XDG_CONFIG_HOME", (folder / "config").string());
    more.emplace("VELMORA_API_BASE", "http://127.0.0.1:9");
    more.emplace("VELMORA_ELEVENLABS_API_BASE", "http://127.0.0.1:9");
    if (!makeRecorder)
      makeRecorder = [this](SyncCoordinator*, AppRecorder::Notify) {
        auto made = std::make_unique<test::FakeRecorder>();
        // Taken before the unique_ptr is handed over; afterwards the test has no other way to the
        // fake.
        recorder = made.get();
        return made;
      };
    AppComposition::Dependencies dependencies{
        std::move(more),
        {[](const std::filesystem::path&) { return std::optional<double>(1.0); }, folder / "velmora"},
        std::move(makeRecorder)};
    dependencies.modelHub = std::move(modelHub);
    test::ComposedApp model(std::move(dependencies));
    // Attached before the event loop runs, so that the report of a job started at launch is not
    // missed.
    followedUp = std::make_unique<QSignalSpy>(model.get(), &AppModel::reportFollowedUp);
    QSignalSpy started(model.get(), &AppModel::started);
    // Returns only after the start routine is done or the wait has run out, so tests begin with
    // the first state already read.
    EXPECT_TRUE(started.wait(5000));
    return model;
  }
};

TEST_F(AppModelWindowTest, ADownloadRunsOnceAtATimeACancelIsQuietAndTheNextStartsAfresh) {
  test::FakeModelHub hub(test::smallModelRepos());
  // The transfer stops halfway until the hub is told to go on, which gives the cancel a download
  // that is surely unfinished.
  hub.setFile(std::string(whisperRepo), "ggml-tiny.bin",
              {.content = std::string(300'000, 'w'), .lfs = true, .pausesHalfway = true});
  auto model = startedModel({}, hub.base());

  model->downloadSpeechModel("tiny");
  EXPECT_TRUE(model->speechDownloading());
  // The download shows at once, with nothing done and no total known yet.
  EXPECT_EQ(model->speechDownload(), (SpeechModelDownload{0, 0}));
  // A second press while it runs does nothing: no refusal comes back.
  model->downloadSpeechModel("tiny");
  // Waits first for the hub and then for the model: the hub may have sent half of the file before
  // the model shows any progress.
  ASSERT_TRUE(hub.waitUntilPaused());
  ASSERT_TRUE(test::eventually([&] { return model->speechDownload() && model->speechDownload()->done > 0; },
                               10000ms));

  model->cancelSpeechDownload();
  ASSERT_TRUE(test::eventually([&] { return !model->speechDownloading(); }, 10000ms));
  // A cancel is the user's own wish, so it leaves neither progress nor an error text behind.
  EXPECT_EQ(model->speechDownload(), std::nullopt);
  EXPECT_EQ(model->speechModelError(), std::nullopt);
  // The status on disk is read again after the download has ended and arrives later, hence a wait
  // of its own.
  ASSERT_TRUE(test::eventually([&] { return model->speechModel().has_value(); }, 5000ms));
  EXPECT_EQ(model->speechModel()->modelID, "tiny");
  EXPECT_NE(model->speechModel()->state, SpeechModelFiles::State::ready());

  // Swapped for a file that doesn't pause before the hub resumes, so the second download runs
  // through to its end.
  hub.setFile(std::string(whisperRepo), "ggml-tiny.bin", {.content = std::string(300'000, 'w'), .lfs = true});
  hub.resume();
  std::vector<std::optional<SpeechModelDownload>> shown;
  // Collects each value the views would see, in order, to check the first and the last one after
  // the download is over.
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
  // Leaves time for a late progress report, which would bring the progress display back after the
  // end.
  QTest::qWait(200);
  EXPECT_EQ(model->speechDownload(), std::nullopt);
  // For the views an absent download is an invalid QVariant, not an object with zeros.
  EXPECT_EQ(model->property("speechDownload"), QVariant());
}

TEST_F(AppModelWindowTest, TheWarningsAndRefusalsFollowADownloadAndARemovalOfTheSpeechModel) {
  test::FakeModelHub hub(test::smallModelRepos());
  hub.setFile(std::string(whisperRepo), "ggml-tiny.bin", {.content = std::string(300'000, 'w'), .lfs = true});
  Settings settings;
  // The missing model matters only if it is the one in use, so the settings choose the local
  // engine with "tiny".
  settings.transcription.engine = ModelProvider::local;
  settings.transcription.localModel = "tiny";
  std::filesystem::create_directories(folder / "home");
  // Written before launch, so the warning is already there when the model has started.
  SettingsStore::write(settings, folder / "home" / "settings.json", folder.path());
  auto model = startedModel({}, hub.base());
  // Looks through the current warnings at each call, so it can serve as the condition of a wait.
  const auto saysMissing = [&] {
    return std::any_of(model->warnings().begin(), model->warnings().end(), [](const Warning& warning) {
      return warning.kind == WarningKind::speechModelMissing;
    });
  };
  ASSERT_TRUE(saysMissing());
  EXPECT_EQ(model->retranscribeUnavailableReason(), "The speech model is not downloaded");

  model->downloadSpeechModel("tiny");
  // The end of the download and the renewed warnings come one after the other; waiting for just
  // the first could still find the old warning.
  ASSERT_TRUE(test::eventually([&] { return !model->speechDownloading() && !saysMissing(); }, 10000ms));
  EXPECT_EQ(model->retranscribeUnavailableReason(), std::nullopt);

  model->removeSpeechModels("tiny");
  // The removal also runs in the background, and the warning returns once the status has been read
  // again.
  ASSERT_TRUE(test::eventually(saysMissing, 10000ms));
  EXPECT_EQ(model->retranscribeUnavailableReason(), "The speech model is not downloaded");
}

TEST_F(AppModelWindowTest, AFailedDownloadAndARemovalDuringAJobSayWhyAndReadTheStatusAgain) {
  test::FakeModelHub hub(test::smallModelRepos());
  // The hub fails already when asked for the list of files, so no part of the model is fetched.
  hub.answerListings(std::string(whisperRepo), 500, "");
  auto model = startedModel({}, hub.base());

  model->downloadSpeechModel("tiny");
  ASSERT_TRUE(test::eventually([&] { return !model->speechDownloading(); }, 10000ms));
  ASSERT_TRUE(model->speechModelError());
  // Only the start of the text is fixed; the rest depends on the failure.
  EXPECT_TRUE(model->speechModelError()->starts_with("Download failed: ")) << *model->speechModelError();
  EXPECT_TRUE(model->property("speechModelError").toString().startsWith("Download failed: "));

  std::promise<void> release;
  // perform() doesn't return until the job ends, so it gets a thread of its own while the test
  // keeps the event loop going. The shared future can be copied into the inner callable, which a
  // plain one could not.
  auto job = std::async(std::launch::async, [&, released = release.get_future().share()] {
    return JobSlotProbe::perform(*model->coordinator(), JobKind::sync, JobOrigin::user,
                                 [released](const Config&, const JobDependencies&, JobOrigin origin,
                                            const JobControl&, std::stop_token) {
                                   released.wait();
                                   return JobReport::bare(JobKind::sync, origin, Outcome::success,
                                                          std::nullopt);
                                 });
  });
  // The removal must meet a taken slot, so the test goes on only when the model reports the job.
  ASSERT_TRUE(test::eventually([&] { return model->running().has_value(); }, 5000ms));
  model->removeSpeechModels("tiny");
  ASSERT_TRUE(test::eventually([&] { return model->speechModelError().has_value(); }, 5000ms));
  // The refusal has replaced the text of the failed download, and it names the reason: another job
  // is running.
  EXPECT_EQ(model->speechModelError(), "Not removed: " + SpeechModelError::busy().description());
  ASSERT_TRUE(test::eventually([&] { return model->speechModel().has_value(); }, 5000ms));
  // The job waits for this, so it has to come before get(), which would otherwise never return.
  release.set_value();
  job.get();
}

TEST_F(AppModelWindowTest, ClosingTheMainWindowClosesTheDetailAndTheRecorderShowsItsState) {
  auto model = startedModel();
  // The detail belongs to the main window, so closing the window must forget which recording was
  // open.
  model->setOpenRecordingID("2025-04-29-a");
  model->mainWindowClosed();
  EXPECT_EQ(model->openRecordingID(), std::nullopt);

  EXPECT_EQ(model.app().panel().property("recorderState").toString(), "idle");
  EXPECT_EQ(model.app().panel().property("recorderTime").toString(), "");
  RecordingText text;
  text.time = "01:02";
  // The text is in place before the state changes, so the panel finds it when it follows the
  // change.
  recorder->shownText = text;
  recorder->setState(RecordingSession::State::paused());
  EXPECT_EQ(model.app().panel().property("recorderState").toString(), "paused");
  EXPECT_EQ(model.app().panel().property("recorderTime").toString(), "01:02");
}

TEST_F(AppModelWindowTest, TheRecorderFinishesWhatAnEarlierRunLeftAtLaunch) {
  std::filesystem::create_directories(folder / "home");
  // Loads the configuration with the same home that startedModel() will use, so the leftover lies
  // in the archive the app looks through.
  const auto archive =
      Config::load(folder.path(), {{"VELMORA_HOME", (folder / "home").string()}}).paths.archive;
  const auto earlierRun = Timestamp::fromParts(1'745'920'800, 0);
  // The recording is begun but never finished, as if the earlier run had ended in the middle of
  // it. The trash does nothing here.
  const auto left = RecordingStore(Archive(archive, "UTC"), Trash([](const std::filesystem::path&) {}))
                        .begin(RecordingStore::newID(), earlierRun);
  // Three seconds of sound: 3 * 48'000 = 144'000 samples at the 48 kHz of Opus. They go into the
  // part file, where an unfinished recording keeps its audio.
  test::writeFile(left.audioPart(), test::opusOfSamples(3 * 48'000, OggOpus::head(0)));

  Recorder* made = nullptr;
  // This test needs the real recorder, since the fake one recovers nothing. The pointer is kept
  // aside because the app takes ownership.
  auto model =
      startedModel({}, "http://127.0.0.1:9", [&](SyncCoordinator* coordinator, AppRecorder::Notify notify) {
        auto recorder = std::make_unique<Recorder>(coordinator, WallClock::system(), std::move(notify));
        made = recorder.get();
        return recorder;
      });
  // The recovered recording's report is followed up beside the start routine.
  ASSERT_TRUE(test::eventually([&] { return followedUp->count() == 1; }, 10000ms));
  EXPECT_EQ(followedUp->at(0).at(0).value<JobReport>().kind, JobKind::finishRecording);
  // The recovered recording keeps its id and is found by an ordinary scan of the archive.
  EXPECT_TRUE(Archive(archive, "UTC").scan().recordings.contains(left.id));

  bool stopped = false;
  // With nothing being recorded, the callback comes before stop() returns, so the flag can be
  // checked without running the event loop.
  made->stop(RecordingEnd::quit, [&] { stopped = true; });
  EXPECT_TRUE(stopped);
  // The permission is found out in the background, so it has to be waited for.
  EXPECT_TRUE(test::eventually([&] { return made->permissions().microphone == PermissionState::allowed; }));
}

} // namespace
} // namespace velmora
