/*
 * Drives the speech model downloads and removals of a composed application against a fake hub on
 * this machine. Calls return before their work is done, so the tests wait with test::eventually
 * until the state changes and only then check it. Progress, error and model status are separate
 * optional values that can change at different moments, which is why they often get a wait each.
 * Each test sets up its hub first and then starts the application with the hub's address.
 */
#include "app/window/settings/SpeechModelsModel.h"

#include "ComposedAppFixture.h"

#include "Eventually.h"

#include "core/jobs/JobsTestSupport.h"
#include "core/settings/SettingsStore.h"
#include "core/speech/SpeechModelError.h"
#include "support/FakeModelHub.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <future>

namespace velmora {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view whisperRepo = "ggerganov/whisper.cpp";

// The application with its models fetched from `modelHub`, and Plaud and
// ElevenLabs where nothing answers.
struct SpeechModelsModelTest : test::ComposedAppTest {
  // The adjustment has to be set before the base method starts the application, since that is when
  // the dependencies are put together.
  test::ComposedApp startedModel(std::string modelHub) {
    adjustDependencies = [modelHub = std::move(modelHub)](AppComposition::Dependencies& dependencies) {
      dependencies.modelHub = modelHub;
    };
    return test::ComposedAppTest::startedModel(
        {{"VELMORA_API_BASE", "http://127.0.0.1:9"}, {"VELMORA_ELEVENLABS_API_BASE", "http://127.0.0.1:9"}});
  }
};

TEST_F(SpeechModelsModelTest, ADownloadRunsOnceAtATimeACancelIsQuietAndTheNextStartsAfresh) {
  // The hub is declared before the application and so destroyed after it, which keeps it answering
  // for as long as a download may run.
  test::FakeModelHub hub(test::smallModelRepos());
  hub.setFile(std::string(whisperRepo), "ggml-tiny.bin",
              {.content = std::string(300'000, 'w'), .lfs = true, .pausesHalfway = true});
  auto model = startedModel(hub.base());
  auto& speech = model.app().speechModels();

  speech.downloadSpeechModel("tiny");
  EXPECT_TRUE(speech.speechDownloading());
  // Progress is present from the press on, at zero, before the hub has sent anything; std::nullopt
  // is kept for no download at all.
  EXPECT_EQ(speech.speechDownload(), (SpeechModelDownload{0, 0}));
  // A second press while it runs does nothing: no refusal comes back.
  speech.downloadSpeechModel("tiny");
  // The pause holds the transfer halfway, so that the cancel below meets a running download and
  // not one that has already ended.
  ASSERT_TRUE(hub.waitUntilPaused());
  // The hub having sent half does not mean that the application has counted it yet, hence a second
  // wait for the progress itself.
  ASSERT_TRUE(test::eventually([&] { return speech.speechDownload() && speech.speechDownload()->done > 0; },
                               10000ms));

  speech.cancelSpeechDownload();
  ASSERT_TRUE(test::eventually([&] { return !speech.speechDownloading(); }, 10000ms));
  EXPECT_EQ(speech.speechDownload(), std::nullopt);
  EXPECT_EQ(speech.speechModelError(), std::nullopt);
  // The status is read again after the cancel and may arrive later than the end of the download.
  // The half that was fetched must not count as a ready model.
  ASSERT_TRUE(test::eventually([&] { return speech.speechModel().has_value(); }, 5000ms));
  EXPECT_EQ(speech.speechModel()->modelID, "tiny");
  EXPECT_NE(speech.speechModel()->state, SpeechModelFiles::State::ready());

  // The file is replaced by one without the pause before the hub resumes, so that the second
  // download can run to its end.
  hub.setFile(std::string(whisperRepo), "ggml-tiny.bin", {.content = std::string(300'000, 'w'), .lfs = true});
  hub.resume();
  std::vector<std::optional<SpeechModelDownload>> shown;
  // Connected only now, so that the list holds the changes of the second download and none of the
  // cancelled one.
  QObject::connect(&speech, &SpeechModelsModel::speechDownloadChanged,
                   [&] { shown.push_back(speech.speechDownload()); });
  speech.downloadSpeechModel("tiny");
  ASSERT_TRUE(test::eventually([&] { return !speech.speechDownloading(); }, 10000ms));
  ASSERT_TRUE(test::eventually(
      [&] { return speech.speechModel()->state == SpeechModelFiles::State::ready(); }, 5000ms))
      << ::testing::PrintToString(speech.speechModel()->state);
  EXPECT_EQ(speech.speechModelError(), std::nullopt);
  ASSERT_GE(shown.size(), 2u);
  // The second download starts from nothing, and nothing is shown after its end.
  EXPECT_EQ(shown.front()->done, 0u);
  EXPECT_EQ(shown.back(), std::nullopt);
  // Gives a progress report that is still queued the time to arrive; one shown after the end would
  // bring the progress back.
  QTest::qWait(200);
  EXPECT_EQ(speech.speechDownload(), std::nullopt);
  // The property hands out a pointer, which is null where the C++ getter gives std::nullopt.
  EXPECT_EQ(speech.property("speechDownload").value<SpeechDownloadProgress*>(), nullptr);
}

TEST_F(SpeechModelsModelTest, TheWarningsAndRefusalsFollowADownloadAndARemovalOfTheSpeechModel) {
  test::FakeModelHub hub(test::smallModelRepos());
  hub.setFile(std::string(whisperRepo), "ggml-tiny.bin", {.content = std::string(300'000, 'w'), .lfs = true});
  Settings settings;
  settings.transcription.engine = ModelProvider::local;
  settings.transcription.localModel = "tiny";
  // The settings must be on disk before the application starts, so that it comes up with the local
  // engine and a model that is not there yet.
  std::filesystem::create_directories(folder / "home");
  SettingsStore::write(settings, folder / "home" / "settings.json", folder.path());
  auto model = startedModel(hub.base());
  auto& speech = model.app().speechModels();
  const auto saysMissing = [&] {
    return std::any_of(
        model.session().warnings().begin(), model.session().warnings().end(),
        [](const Warning& warning) { return warning.kind == WarningKind::speechModelMissing; });
  };
  ASSERT_TRUE(saysMissing());
  EXPECT_EQ(model.recordings().retranscribeUnavailableReason(), "The speech model is not downloaded");

  speech.downloadSpeechModel("tiny");
  // The warning is worked out apart from the download's end, so both have to be waited for before
  // the reason is checked.
  ASSERT_TRUE(test::eventually([&] { return !speech.speechDownloading() && !saysMissing(); }, 10000ms));
  EXPECT_EQ(model.recordings().retranscribeUnavailableReason(), std::nullopt);

  speech.removeSpeechModels("tiny");
  ASSERT_TRUE(test::eventually(saysMissing, 10000ms));
  EXPECT_EQ(model.recordings().retranscribeUnavailableReason(), "The speech model is not downloaded");
}

TEST_F(SpeechModelsModelTest, AFailedDownloadAndARemovalDuringAJobSayWhyAndReadTheStatusAgain) {
  test::FakeModelHub hub(test::smallModelRepos());
  // A listing answered with status 500 makes the download fail before any file is fetched.
  hub.answerListings(std::string(whisperRepo), 500, "");
  auto model = startedModel(hub.base());
  auto& speech = model.app().speechModels();

  speech.downloadSpeechModel("tiny");
  ASSERT_TRUE(test::eventually([&] { return !speech.speechDownloading(); }, 10000ms));
  ASSERT_TRUE(speech.speechModelError());
  EXPECT_TRUE(speech.speechModelError()->starts_with("Download failed: ")) << *speech.speechModelError();
  EXPECT_TRUE(speech.property("speechModelError").toString().startsWith("Download failed: "));

  // Keeps a job in the coordinator's slot until the promise is fulfilled, so that the removal is
  // certain to meet a running job.
  std::promise<void> release;
  // The future is shared because the inner lambda captures it by copy, which a plain std::future
  // does not allow.
  auto job = std::async(std::launch::async, [&, released = release.get_future().share()] {
    return JobSlotProbe::perform(*model.session().coordinator(), JobKind::sync, JobOrigin::user,
                                 [released](const Config&, const JobDependencies&, JobOrigin origin,
                                            const JobControl&, std::stop_token) {
                                   released.wait();
                                   return JobReport::bare(JobKind::sync, origin, Outcome::success,
                                                          std::nullopt);
                                 });
  });
  // Without this wait the removal could come before the job has taken the slot, and would then not
  // be refused.
  ASSERT_TRUE(test::eventually([&] { return model.session().running().has_value(); }, 5000ms));
  speech.removeSpeechModels("tiny");
  ASSERT_TRUE(test::eventually([&] { return speech.speechModelError().has_value(); }, 5000ms));
  EXPECT_EQ(speech.speechModelError(), "Not removed: " + SpeechModelError::busy().description());
  ASSERT_TRUE(test::eventually([&] { return speech.speechModel().has_value(); }, 5000ms));
  // The job is let go only after the refusal and the status have been seen. Waiting for it then
  // ends its thread before the application it uses is destroyed.
  release.set_value();
  job.get();
}

} // namespace
} // namespace velmora
