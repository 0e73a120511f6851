#include "core/jobs/SyncCoordinator.h"

#include "JobsTestSupport.h"
#include "core/archive/Archive.h"
#include "core/foundation/Digest.h"
#include "core/models/ModelKeyStore.h"
#include "core/plaud/TokenStore.h"
#include "core/settings/StateStore.h"
#include "support/FakeElevenLabs.h"

#include <gtest/gtest.h>

#include <future>

namespace velmora {
namespace {

using test::FakeElevenLabs;
using test::FakePlaudService;
using test::TempDir;

// What every recording of these tests holds, so that one expected upload fits all.
const std::string audioBytes(4096, 'o');

// The ElevenLabs answer: a voice of the speaker library and an anonymous one.
const std::string transcript =
    R"({"language_code":"ces","text":"Ahoj. Ano.","words":[)"
    R"({"text":"Ahoj.","type":"word","start":0.1,"end":0.6,"speaker_id":"voice_anna"},)"
    R"({"text":" ","type":"spacing","start":0.6,"end":0.8,"speaker_id":"voice_anna"},)"
    R"({"text":"Ano.","type":"word","start":0.8,"end":1.2,"speaker_id":"speaker_0"}],"transcription_id":"tr_1"})";

// The real transport, holding the first upload to the speech service.
std::shared_ptr<test::HeldTransport> heldUploads() {
  return std::make_shared<test::HeldTransport>(
      test::loopbackTransport(), [](const HTTPRequest& request, bool) {
        return request.method == "POST" && request.url.ends_with("/v1/speech-to-text");
      });
}

class TranscriptionJobsTest : public testing::Test {
protected:
  TranscriptionJobsTest() {
    config.modelAPIBaseOverrides[ModelProvider::elevenlabs] = speech.base();
    config.paths.archive = dir / "archive";
    saveKey(speech.key());
    speech.expectUpload({audioBytes, "audio.mp3", "audio/mpeg", test::FakeElevenLabs::defaultFields()});
    speech.setTranscript(transcript, "tr_1");
  }

  void saveKey(const std::string& key) const {
    ModelKeyStore(config).save(APIKey::parse(key), ModelProvider::elevenlabs);
  }
  // A recording already in the archive, started `minute` minutes after the first.
  void place(const std::string& id, int minute) const {
    const auto startAt = Timestamp::fromParts(1'772'000'000 + minute * 60, 0);
    auto manifest = Manifest::forNewRecording(id, "Talk", startAt, 60'000, startAt);
    manifest.audio = AudioEntry{"audio.mp3", audioBytes.size(), std::nullopt, Digest::sha256Hex(audioBytes)};
    const auto folder = archive().createFolder(manifest);
    test::writeFile(folder / "audio.mp3", audioBytes);
  }
  Archive archive() const { return Archive(config.paths.archive, "UTC"); }
  std::map<std::string, LocalRecording> recordings() const { return archive().scan().recordings; }
  std::string markdown(const std::string& id) const {
    return test::readFile(recordings().at(id).dir / "transcript.md");
  }
  TranscriptionState state() const { return StateStore(config.paths.state()).load().transcription; }
  std::size_t uploads() const { return speech.requests("POST", "/v1/speech-to-text").size(); }
  void refuseUploads(const std::string& body, int count = 1) {
    speech.script("POST", "/v1/speech-to-text", {401, body}, count);
  }

  SyncCoordinator& coordinator() {
    if (!coordinator_) coordinator_.emplace(config, deps);
    return *coordinator_;
  }
  void restartCoordinator() { coordinator_.reset(); }

  TempDir dir;
  FakePlaudService plaud;
  FakeElevenLabs speech;
  test::LogCapture log;
  Config config = test::jobConfig(dir, &plaud);
  std::shared_ptr<test::HeldTransport> held = heldUploads();
  JobDependencies deps = test::jobDependencies();

private:
  std::optional<SyncCoordinator> coordinator_;
};

JobReport bare(JobKind kind, JobOrigin origin, Outcome outcome,
               std::optional<JobProblem> problem = std::nullopt) {
  return JobReport::bare(kind, origin, outcome, std::move(problem));
}

TEST_F(TranscriptionJobsTest, ASyncDownloadsTranscribesAndRendersWithTheSpeakerNames) {
  std::vector<FakePlaudService::Recording> cloud;
  for (int index = 1; index <= 2; ++index) {
    FakePlaudService::Recording recording{"rec-" + std::to_string(index)};
    recording.startAt = "2024-05-0" + std::to_string(index) + "T10:00:00Z";
    recording.presignedURL = plaud.audioLink(recording.id + ".mp3");
    plaud.setAudio(recording.id + ".mp3", {audioBytes, {}});
    cloud.push_back(recording);
  }
  plaud.setRecordings(cloud);
  plaud.startSession("access-1", "refresh-1");
  TokenStore(config.paths.tokens())
      .save(TokenSet{"access-1", "refresh-1", "bearer", WallClock::system().now().milliseconds()});
  config.settings.transcription.speakerNames = {{"voice_anna", "Anna"}};

  EXPECT_EQ(coordinator().sync(SyncScope::changed, JobOrigin::background),
            bare(JobKind::sync, JobOrigin::background, Outcome::success));

  EXPECT_EQ(uploads(), 2u);
  for (const auto* id : {"rec-1", "rec-2"}) {
    ASSERT_TRUE(recordings().at(id).manifest.transcript) << id;
    EXPECT_EQ(markdown(id), "**Anna** [00:00:00]\n\nAhoj.\n\n**Speaker 1** [00:00:00]\n\nAno.\n");
  }
  EXPECT_EQ(speech.storedTranscripts(), std::set<std::string>{}) << "deleted at the service once stored";
  const auto lastRun = StateStore(config.paths.state()).load().lastRun;
  ASSERT_TRUE(lastRun);
  EXPECT_EQ(lastRun->counts.at("transcribed"), 2);
  EXPECT_TRUE(log.has("Transcription: 2 new, 0 up to date, 0 waiting, 0 failed"));

  // New names: the next sync renders the transcripts again before anything else.
  auto renamed = config;
  renamed.settings.transcription.speakerNames = {{"voice_anna", "Anna Nováková"}};
  coordinator().update(renamed);
  EXPECT_EQ(coordinator().sync(SyncScope::changed, JobOrigin::user).outcome, Outcome::success);
  EXPECT_TRUE(markdown("rec-1").starts_with("**Anna Nováková** [00:00:00]")) << markdown("rec-1");
  EXPECT_EQ(uploads(), 2u);
}

TEST_F(TranscriptionJobsTest, AUsedUpBalancePausesAndABackgroundJobTellsItOnce) {
  place("a", 1);
  place("b", 2);
  speech.setSubscription(R"({"tier":"free","character_count":10000,"character_limit":10000})");
  refuseUploads(R"({"detail":{"status":"quota_exceeded","message":"used up"}})");

  const auto first = coordinator().transcribe(JobOrigin::background);

  auto expected = bare(JobKind::transcription, JobOrigin::background, Outcome::transcriptionIncomplete);
  expected.notifications = {NotificationKind::balanceLow(0),
                            NotificationKind::pausedQuota(ModelProvider::elevenlabs, 2)};
  EXPECT_EQ(first, expected);
  EXPECT_EQ(uploads(), 1u) << "the second recording waits";
  EXPECT_EQ(state().paused, Pause::quota);
  EXPECT_EQ(recordings().at("a").manifest.transcriptionError, std::nullopt);

  expected.notifications.clear();
  EXPECT_EQ(coordinator().transcribe(JobOrigin::background), expected) << "told once";
  EXPECT_EQ(uploads(), 1u) << "no probe within six hours";
  EXPECT_TRUE(log.has("transcription paused: the elevenlabs balance is used up"));
}

TEST_F(TranscriptionJobsTest, ASavedKeyEndsAKeyPause) {
  place("a", 1);
  saveKey("xi-refused-key");

  EXPECT_EQ(coordinator().transcribe(JobOrigin::user),
            bare(JobKind::transcription, JobOrigin::user, Outcome::transcriptionIncomplete));
  EXPECT_EQ(state().paused, Pause::key);
  EXPECT_EQ(coordinator().transcribe(JobOrigin::user).outcome, Outcome::transcriptionIncomplete);
  EXPECT_TRUE(log.has("transcription paused: the API key was rejected"));

  EXPECT_EQ(coordinator().saveModelKey(ModelProvider::elevenlabs, speech.key()).outcome, Outcome::success);
  EXPECT_EQ(state().paused, std::nullopt);

  EXPECT_EQ(coordinator().transcribe(JobOrigin::user),
            bare(JobKind::transcription, JobOrigin::user, Outcome::success));
  EXPECT_TRUE(recordings().at("a").manifest.transcript);
}

TEST_F(TranscriptionJobsTest, AStopRequestEndsTheJobAfterTheRecordingInHand) {
  place("a", 1);
  place("b", 2);
  deps.scribe = held;
  auto& jobs = coordinator();

  auto job = std::async(std::launch::async, [&] { return jobs.transcribe(JobOrigin::user); });
  held->waitUntilHeld();
  EXPECT_TRUE(jobs.requestStop(JobKind::transcription));
  held->letGo();

  EXPECT_EQ(job.get(), bare(JobKind::transcription, JobOrigin::user, Outcome::success));
  EXPECT_EQ(uploads(), 1u);
  EXPECT_TRUE(recordings().at("a").manifest.transcript);
  EXPECT_FALSE(recordings().at("b").manifest.transcript);
  EXPECT_TRUE(log.has("stop requested; the remaining recordings wait for the next run"));
}

TEST_F(TranscriptionJobsTest, TheRetranscriptionQueueOutlivesACancelledJobAndTheCoordinator) {
  place("a", 1);
  place("b", 2);
  EXPECT_EQ(coordinator().transcribe(JobOrigin::user).outcome, Outcome::success);
  struct Case {
    const char* name;
    bool takeOutOfQueue;
    std::vector<std::string> queueAfter;
  };
  for (const auto& c : {Case{"cancelled by the user", true, {}},
                        Case{"cancelled as the application quits", false, {"a", "b"}}}) {
    SCOPED_TRACE(c.name);
    restartCoordinator();
    held = heldUploads();
    deps.scribe = held;
    auto& jobs = coordinator();
    auto job = std::async(std::launch::async, [&] { return jobs.retranscribe({"a", "b"}, JobOrigin::user); });
    held->waitUntilHeld();
    if (c.takeOutOfQueue)
      jobs.cancelRetranscribe();
    else
      jobs.cancel();

    EXPECT_EQ(job.get(),
              bare(JobKind::retranscribe, JobOrigin::user, Outcome::failure, JobProblem::cancelled()));
    EXPECT_EQ(state().retranscribe, c.queueAfter);
  }
  EXPECT_TRUE(log.has("cancelled: 2 recording(s) taken out of the queue"));

  // A new coordinator's job transcribes what is still queued, although current.
  restartCoordinator();
  deps.scribe = test::loopbackTransport();
  const auto before = uploads();
  EXPECT_EQ(coordinator().transcribe(JobOrigin::user).outcome, Outcome::success);
  EXPECT_EQ(uploads(), before + 2);
  EXPECT_TRUE(state().retranscribe.empty());
}

TEST_F(TranscriptionJobsTest, AJobThatCannotStartSaysWhy) {
  place("a", 1);
  EXPECT_EQ(coordinator().retranscribe({"missing"}, JobOrigin::user),
            bare(JobKind::retranscribe, JobOrigin::user, Outcome::failure, JobProblem::failed()));
  EXPECT_TRUE(log.has("transcription not started: no recording with ID missing in the archive"));

  std::filesystem::remove(ModelKeyStore(config).url(ModelProvider::elevenlabs).value());
  for (const auto kind : {JobKind::transcription, JobKind::retryFailed}) {
    const auto report = kind == JobKind::transcription ? coordinator().transcribe(JobOrigin::user)
                                                       : coordinator().retryFailed(JobOrigin::user);
    EXPECT_EQ(report, bare(kind, JobOrigin::user, Outcome::failure, JobProblem::transcriptionUnavailable()));
  }
  EXPECT_EQ(uploads(), 0u);
}

TEST_F(TranscriptionJobsTest, UnqueueAndRenderTranscriptsChangeOnlyTheQueueAndTheTranscripts) {
  place("a", 1);
  EXPECT_EQ(coordinator().transcribe(JobOrigin::user).outcome, Outcome::success);
  StateStore(config.paths.state()).update([](AppState& state) {
    state.transcription.retranscribe = {"a", "x"};
  });

  EXPECT_EQ(coordinator().unqueue({"x", "y"}, JobOrigin::user),
            bare(JobKind::unqueue, JobOrigin::user, Outcome::success));
  EXPECT_EQ(state().retranscribe, std::vector<std::string>{"a"});
  EXPECT_TRUE(log.has("1 recording(s) taken out of the queue"));

  EXPECT_EQ(coordinator().renderTranscripts(JobOrigin::user),
            bare(JobKind::renderTranscripts, JobOrigin::user, Outcome::success));
  auto named = config;
  named.settings.transcription.speakerNames = {{"voice_anna", "Anna"}};
  coordinator().update(named);
  EXPECT_EQ(coordinator().renderTranscripts(JobOrigin::user),
            bare(JobKind::renderTranscripts, JobOrigin::user, Outcome::success));
  EXPECT_TRUE(markdown("a").starts_with("**Anna** [00:00:00]")) << markdown("a");
  EXPECT_EQ(uploads(), 1u);
}

} // namespace
} // namespace velmora
