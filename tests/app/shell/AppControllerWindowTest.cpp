/*
 * Exercises the composed application around its windows and its recorder: what closing the main
 * window does to the open detail, how the panel mirrors the recorder, and how a launch completes a
 * recording an earlier run left behind. The fixture builds the application on a temporary folder
 * and returns once it has started. A fake recorder is used unless a test passes its own factory,
 * as the recovery test does to run the real one.
 */
#include "app/capture/Recorder.h"
#include "app/shell/AppController.h"

#include "ComposedAppFixture.h"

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

struct AppControllerWindowTest : testing::Test {
  test::TempDir folder;
  // Borrowed from the model, which owns the recorder. It is set by the default factory alone, so
  // it stays null when a test brings its own, and it dangles once the model is gone.
  test::FakeRecorder* recorder = nullptr;
  // Reports the model followed up from its construction on.
  std::unique_ptr<QSignalSpy> followedUp;

  using MakeRecorder = AppComposition::RecorderFactory;

  test::ComposedApp startedModel(Environment more = {}, std::string modelHub = "http://127.0.0.1:9",
                                 MakeRecorder makeRecorder = {}) {
    // emplace keeps an entry that is already there, so values passed in by a test win over these
    // defaults.
    more.emplace("HOME", folder.path().string());
    more.emplace("VELMORA_HOME", (folder / "home").string());
    more.emplace("XDG_CONFIG_HOME", (folder / "config").string());
    more.emplace("VELMORA_API_BASE", "http://127.0.0.1:9");
    more.emplace("VELMORA_ELEVENLABS_API_BASE", "http://127.0.0.1:9");
    // An empty factory counts as false and selects the fake recorder.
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
    // Has to be connected before the wait below runs the event loop; a report followed up during
    // the start would otherwise be missed.
    followedUp = std::make_unique<QSignalSpy>(&model.session(), &CoreSession::reportFollowedUp);
    QSignalSpy started(&model.controller(), &AppController::started);
    EXPECT_TRUE(started.wait(5000));
    return model;
  }
};

TEST_F(AppControllerWindowTest, ClosingTheMainWindowClosesTheDetailAndTheRecorderShowsItsState) {
  auto model = startedModel();
  model.detail().setOpenRecordingID("2025-04-29-a");
  model.mainWindow().mainWindowClosed();
  EXPECT_EQ(model.detail().openRecordingID(), std::nullopt);

  EXPECT_EQ(model.app().panel().property("recorderState").toString(), "idle");
  EXPECT_EQ(model.app().panel().property("recorderTime").toString(), "");
  RecordingText text;
  text.time = "01:02";
  // The text is set before the state because the panel is read right after the state change, with
  // no wait in between.
  recorder->shownText = text;
  recorder->setState(RecordingSession::State::paused());
  EXPECT_EQ(model.app().panel().property("recorderState").toString(), "paused");
  EXPECT_EQ(model.app().panel().property("recorderTime").toString(), "01:02");
}

TEST_F(AppControllerWindowTest, TheRecorderFinishesWhatAnEarlierRunLeftAtLaunch) {
  std::filesystem::create_directories(folder / "home");
  // Loaded with the same home as the model gets below, so the recording is laid where the launch
  // will look for it.
  const auto archive =
      Config::load(folder.path(), {{"VELMORA_HOME", (folder / "home").string()}}).paths.archive;
  const auto earlierRun = Timestamp::fromParts(1'745'920'800, 0);
  // The recording is begun and never finished, which is the state a run leaves when it ends in the
  // middle. The trash does nothing, as this setup has no use for one.
  const auto left = RecordingStore(Archive(archive, "UTC"), Trash([](const std::filesystem::path&) {}))
                        .begin(RecordingStore::newID(), earlierRun);
  // 3 * 48'000 is 144,000 samples, three seconds at the 48 kHz Opus counts in, so there is audio
  // worth keeping.
  test::writeFile(left.audioPart(), test::opusOfSamples(3 * 48'000, OggOpus::head(0)));

  Recorder* made = nullptr;
  auto model =
      startedModel({}, "http://127.0.0.1:9", [&](SyncCoordinator* coordinator, AppRecorder::Notify notify) {
        // This local hides the fixture's member of the same name. The pointer kept in "made" is
        // needed later, as ownership goes to the model.
        auto recorder = std::make_unique<Recorder>(coordinator, WallClock::system(), std::move(notify));
        made = recorder.get();
        return recorder;
      });
  // The recovered recording's report is followed up beside the start routine.
  ASSERT_TRUE(test::eventually([&] { return followedUp->count() == 1; }, 10000ms));
  EXPECT_EQ(followedUp->at(0).at(0).value<JobReport>().kind, JobKind::finishRecording);
  EXPECT_TRUE(Archive(archive, "UTC").scan().recordings.contains(left.id));

  bool stopped = false;
  // With no recording running, the stop calls back before it returns, which is why the flag is
  // checked without waiting.
  made->stop(RecordingEnd::quit, [&] { stopped = true; });
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(test::eventually([&] { return made->permissions().microphone == PermissionState::allowed; }));
}

} // namespace
} // namespace velmora
