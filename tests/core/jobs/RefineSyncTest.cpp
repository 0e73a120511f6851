// A sync end to end against the fake Plaud cloud, a fake speech service and a
// fake language-model service: the download is followed by the refinement of
// what is transcribed.

#include "core/jobs/SyncCoordinator.h"

#include "JobsTestSupport.h"
#include "core/archive/Archive.h"
#include "core/models/ModelKeyStore.h"
#include "core/plaud/TokenStore.h"
#include "core/refine/RefineTestSupport.h"
#include "core/settings/StateStore.h"
#include "support/FakeElevenLabs.h"
#include "support/FakeModelService.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::FakeModelService;

// A chat-completions answer that says `text`.
FakeModelService::Answer says(const std::string& text) {
  return {200, R"({"choices":[{"finish_reason":"stop","message":{"content":")" + text + R"("}}]})", {}};
}

const auto raw = test::rawTranscript({{"speaker_1", "uh hello there"}, {"speaker_2", "um good morning"}});

class RefineSyncTest : public testing::Test {
protected:
  RefineSyncTest() {
    test::FakePlaudService::Recording cloud{"cloud-1"};
    cloud.startAt = "2024-05-02T10:00:00Z";
    cloud.presignedURL = plaud.audioLink("cloud-1.mp3");
    plaud.setAudio("cloud-1.mp3", {std::string(4096, 'a'), {}});
    plaud.setRecordings({cloud});
    plaud.startSession("access-1", "refresh-1");
    TokenStore(config.paths.tokens())
        .save(TokenSet{"access-1", "refresh-1", "bearer", WallClock::system().now().seconds() * 1000});
    transcribed = test::placeTranscribed(config.paths.archive, "rec-1", test::instant("2024-05-01T10:00:00Z"),
                                         "2024-05-01_1000", raw);
  }
  std::map<std::string, LocalRecording> archived() const {
    return Archive(config.paths.archive, "UTC").scan().recordings;
  }
  // Cleanup and summary by a local model that answers with the cleaned
  // turns, then the title and summary.
  void refineWithALocalModel() {
    config.settings.processing.cleanupModel = ModelChoice{ModelProvider::local, "qwen"};
    config.settings.processing.summaryModel = ModelChoice{ModelProvider::local, "qwen"};
    config.modelAPIBaseOverrides[ModelProvider::local] = models.base();
    models.script("GET", "/v1/models", {{200, R"({"data":[{"id":"qwen"}]})", {}}});
    models.script("POST", "/v1/chat/completions",
                  {says("@@1\\nHello there.\\n@@2\\nGood morning."),
                   says("Morning Greetings\\n\\nTwo people say hello.")});
  }
  SyncCoordinator& coordinator() {
    if (!coordinator_) coordinator_.emplace(config, deps);
    return *coordinator_;
  }

  test::TempDir dir;
  test::FakePlaudService plaud;
  FakeModelService models;
  test::FakeElevenLabs speech;
  Config config = test::jobConfig(dir, &plaud);
  JobDependencies deps = test::jobDependencies();
  LocalRecording transcribed;
  test::LogCapture log;

private:
  std::optional<SyncCoordinator> coordinator_;
};

TEST_F(RefineSyncTest, ASyncDownloadsThenCleansSummarisesAndRenames) {
  refineWithALocalModel();

  auto expected = JobReport::bare(JobKind::sync, JobOrigin::background, Outcome::success, std::nullopt);
  expected.modelServers[ModelProvider::local] = true;
  EXPECT_EQ(coordinator().sync(SyncScope::changed, JobOrigin::background), expected);

  const auto recordings = archived();
  EXPECT_EQ(recordings.size(), 2u);
  const auto& refined = recordings.at("rec-1");
  EXPECT_EQ(refined.dir.filename(), "2024-05-01_1000 Morning Greetings");
  EXPECT_EQ(test::readFile(refined.dir / "summary.md"), "Two people say hello.\n");
  EXPECT_TRUE(test::readFile(refined.dir / "transcript.md").find("Good morning.") != std::string::npos);
  EXPECT_TRUE(refined.manifest.cleanup);
  EXPECT_FALSE(recordings.at("cloud-1").manifest.cleanup) << "untranscribed recordings wait";
  EXPECT_TRUE(log.has("Processing: 1 cleaned, 1 summarised, 0 waiting, 0 failed, 2 requests"));
  const auto lastRun = StateStore(config.paths.state()).load().lastRun;
  ASSERT_TRUE(lastRun);
  EXPECT_EQ(lastRun->counts.at("cleaned"), 1);
  EXPECT_EQ(lastRun->counts.at("summarised"), 1);
}

// The recording the sync downloads is transcribed and refined in the same run.
TEST_F(RefineSyncTest, ASyncTranscribesWhatItDownloadsThenCleansSummarisesAndRenamesIt) {
  std::filesystem::remove_all(transcribed.dir);
  config.modelAPIBaseOverrides[ModelProvider::elevenlabs] = speech.base();
  ModelKeyStore(config).save(APIKey::parse(speech.key()), ModelProvider::elevenlabs);
  speech.expectUpload(
      {std::string(4096, 'a'), "audio.mp3", "audio/mpeg", test::FakeElevenLabs::defaultFields()});
  speech.setTranscript(
      R"({"language_code":"eng","text":"uh hello there um good morning","words":[)"
      R"({"text":"uh hello there","type":"word","start":0.1,"end":1.0,"speaker_id":"speaker_0"},)"
      R"({"text":" ","type":"spacing","start":1.0,"end":1.2,"speaker_id":"speaker_0"},)"
      R"({"text":"um good morning","type":"word","start":1.2,"end":2.0,"speaker_id":"speaker_1"}]})");
  refineWithALocalModel();

  EXPECT_EQ(coordinator().sync(SyncScope::changed, JobOrigin::background).outcome, Outcome::success);

  const auto recordings = archived();
  ASSERT_EQ(recordings.size(), 1u);
  const auto& refined = recordings.at("cloud-1");
  EXPECT_EQ(speech.requests("POST", "/v1/speech-to-text").size(), 1u);
  EXPECT_TRUE(refined.manifest.transcript);
  EXPECT_TRUE(refined.manifest.cleanup);
  EXPECT_EQ(refined.dir.filename(), "2024-05-02_1000 Morning Greetings");
  EXPECT_EQ(test::readFile(refined.dir / "summary.md"), "Two people say hello.\n");
  const auto markdown = test::readFile(refined.dir / "transcript.md");
  EXPECT_NE(markdown.find("Hello there."), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("Good morning."), std::string::npos) << markdown;
  const auto lastRun = StateStore(config.paths.state()).load().lastRun;
  ASSERT_TRUE(lastRun);
  EXPECT_EQ(lastRun->counts.at("transcribed"), 1);
  EXPECT_EQ(lastRun->counts.at("cleaned"), 1);
  EXPECT_EQ(lastRun->counts.at("summarised"), 1);
}

TEST_F(RefineSyncTest, AUsedUpBalanceIsNoticedOnceAcrossSyncs) {
  config.settings.processing.cleanupModel = ModelChoice{ModelProvider::anthropic, "claude-x"};
  config.settings.processing.summaryModel.reset();
  config.modelAPIBaseOverrides[ModelProvider::anthropic] = models.base();
  ModelKeyStore(config).save(APIKey::parse("sk-ant-test-0123"), ModelProvider::anthropic);
  models.script(
      "POST", "/v1/messages",
      {{400,
        R"({"type":"error","error":{"type":"invalid_request_error","message":"Your credit balance is too low"}})",
        {}}});

  const auto first = coordinator().sync(SyncScope::changed, JobOrigin::background);
  EXPECT_EQ(first.outcome, Outcome::transcriptionIncomplete);
  EXPECT_EQ(first.notifications, std::vector<NotificationKind>{NotificationKind::cleanupStopped(
                                     ModelProvider::anthropic, Pause::quota)});
  EXPECT_EQ(StateStore(config.paths.state()).load().processing.paused.at(ModelProvider::anthropic),
            Pause::quota);

  const auto second = coordinator().sync(SyncScope::changed, JobOrigin::background);
  EXPECT_TRUE(second.notifications.empty());
  EXPECT_FALSE(archived().at("rec-1").manifest.processingError);
}

} // namespace
} // namespace velmora
