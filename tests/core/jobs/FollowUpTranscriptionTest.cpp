// What the coordinator transcribes and refines by itself, and the refinement
// after each transcription job, against a fake speech service and a fake
// language-model server on 127.0.0.1.

#include "core/jobs/SyncCoordinator.h"

#include "JobSlotSupport.h"
#include "JobsTestSupport.h"
#include "core/archive/Archive.h"
#include "core/foundation/Digest.h"
#include "core/models/ModelKeyStore.h"
#include "core/record/RecordTestSupport.h"
#include "core/record/RecordingStore.h"
#include "core/refine/RefineTestSupport.h"
#include "core/settings/StateStore.h"
#include "support/AudioTools.h"
#include "support/FakeElevenLabs.h"
#include "support/FakeModelService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace velmora {
namespace {

using test::FakeElevenLabs;
using test::FakeModelService;

// Two speakers, as the cleanup answers below expect them.
const std::string spokenTranscript =
    R"({"language_code":"eng","text":"uh hello there um good morning","words":[)"
    R"({"text":"uh hello there","type":"word","start":0.1,"end":1.0,"speaker_id":"speaker_0"},)"
    R"({"text":" ","type":"spacing","start":1.0,"end":1.2,"speaker_id":"speaker_0"},)"
    R"({"text":"um good morning","type":"word","start":1.2,"end":2.0,"speaker_id":"speaker_1"}]})";

// The same two turns as a stored raw transcript.
const auto storedTranscript =
    test::rawTranscript({{"speaker_1", "uh hello there"}, {"speaker_2", "um good morning"}});

// A chat-completions answer that says `text`.
FakeModelService::Answer says(const std::string& text) {
  return {200, R"({"choices":[{"finish_reason":"stop","message":{"content":")" + text + R"("}}]})", {}};
}

// An Anthropic messages answer that says `text`.
FakeModelService::Answer anthropicSays(const std::string& text) {
  return {200, R"({"content":[{"type":"text","text":")" + text + R"("}],"stop_reason":"end_turn"})", {}};
}

const auto cleaned = "@@1\\nHello there.\\n@@2\\nGood morning.";
const auto titled = "Morning Greetings\\n\\nTwo people say hello.";

bool eventually(const std::function<bool()>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + test::patience;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

JobReport refinedReport(JobKind kind, Outcome outcome = Outcome::success) {
  auto report = JobReport::bare(kind, JobOrigin::user, outcome, std::nullopt);
  report.modelServers[ModelProvider::local] = true;
  return report;
}

class FollowUpTranscriptionTest : public testing::Test {
protected:
  FollowUpTranscriptionTest() {
    config.paths.archive = dir / "archive";
    config.modelAPIBaseOverrides[ModelProvider::elevenlabs] = speech.base();
    ModelKeyStore(config).save(APIKey::parse(speech.key()), ModelProvider::elevenlabs);
    speech.setTranscript(spokenTranscript);
    // Cleanup and summary by a model server on this machine.
    config.settings.processing.cleanupModel = ModelChoice{ModelProvider::local, "qwen"};
    config.settings.processing.summaryModel = ModelChoice{ModelProvider::local, "qwen"};
    config.modelAPIBaseOverrides[ModelProvider::local] = models.base();
    models.script("GET", "/v1/models", {{200, R"({"data":[{"id":"qwen"}]})", {}}});
    models.script("POST", "/v1/chat/completions", {says(cleaned), says(titled)});
  }

  SyncCoordinator& coordinator() {
    if (!coordinator_) coordinator_.emplace(config, deps);
    return *coordinator_;
  }
  std::map<std::string, LocalRecording> recordings() const {
    return Archive(config.paths.archive, "UTC").scan().recordings;
  }
  std::size_t uploads() const { return speech.requests("POST", "/v1/speech-to-text").size(); }
  // Whether the recording got its transcript, its cleanup and its summary.
  void expectRefined(const std::string& id) const {
    const auto all = recordings();
    const auto& recording = all.at(id);
    EXPECT_TRUE(recording.manifest.transcript) << id;
    EXPECT_TRUE(recording.manifest.cleanup) << id;
    EXPECT_EQ(test::readFile(recording.dir / "summary.md"), "Two people say hello.\n") << id;
  }

  // A recording this process begins and writes `audio` for, as the recorder does.
  ActiveRecording recorded(const std::string& audio) {
    const auto begun = coordinator().beginRecording(RecordingMode::audioOnly, std::nullopt);
    test::writeFile(begun.recording->audioPart(), audio);
    return *begun.recording;
  }

  test::TempDir dir;
  FakeElevenLabs speech;
  FakeModelService models;
  test::LogCapture log;
  Config config = test::jobConfig(dir);
  JobDependencies deps = test::jobDependencies();

private:
  std::optional<SyncCoordinator> coordinator_;
};

TEST_F(FollowUpTranscriptionTest, AnImportedFileIsTranscribedAndRefinedAtOnce) {
  const auto file = dir / "talk.mp3";
  test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:duration=3", file.string()});
  speech.expectUpload({test::readFile(file), "audio.mp3", "audio/mpeg", FakeElevenLabs::defaultFields()});
  test::StreamRecorder<JobReport> followUps(coordinator().followUpReports());

  const auto imported = coordinator().importRecordings({file});
  ASSERT_EQ(imported.imports.size(), 1u);
  ASSERT_TRUE(imported.imports[0].storedID());

  EXPECT_EQ(followUps.waitFor(1).at(0), refinedReport(JobKind::transcription));
  EXPECT_EQ(uploads(), 1u);
  expectRefined(*imported.imports[0].storedID());
}

TEST_F(FollowUpTranscriptionTest, ARecordingFinishedDuringAJobIsTranscribedWhenTheJobEnds) {
  const auto audio = test::opusOfSamples(3 * 48'000, OggOpus::head(0));
  speech.expectUpload({audio, "audio.ogg", "audio/ogg", FakeElevenLabs::defaultFields()});
  test::StreamRecorder<JobReport> followUps(coordinator().followUpReports());
  auto& jobs = coordinator();

  test::GatedJob gate;
  auto sync = std::async(std::launch::async, [&] {
    return JobSlotProbe::perform(
        jobs, JobKind::sync, JobOrigin::user,
        gate.body(JobReport::bare(JobKind::sync, JobOrigin::user, Outcome::success, std::nullopt)));
  });
  gate.waitUntilStarted();
  const auto stopped = recorded(audio);
  const auto finished = jobs.finishRecording(stopped, RecordingEnd::stop, VideoFinish::drop());
  EXPECT_EQ(finished.kind, JobKind::finishRecording) << "the finish reports itself, not the follow-up";
  EXPECT_EQ(uploads(), 0u) << "the follow-up waits for the slot";

  gate.release();
  EXPECT_EQ(sync.get().kind, JobKind::sync);
  EXPECT_EQ(followUps.waitFor(1).at(0), refinedReport(JobKind::transcription));
  EXPECT_EQ(uploads(), 1u);
  expectRefined(stopped.id);

  // A recording ended by quitting waits for a later sync; with transcription
  // off nothing waits at all.
  const auto quit = recorded(audio);
  jobs.finishRecording(quit, RecordingEnd::quit, VideoFinish::drop());
  auto off = config;
  off.settings.transcription.enabled = false;
  jobs.update(off);
  const auto unheard = recorded(audio);
  jobs.finishRecording(unheard, RecordingEnd::stop, VideoFinish::drop());
  // A job of the slot ends, and with it any chance of a follow-up started late.
  EXPECT_EQ(jobs.unqueue({}, JobOrigin::user).outcome, Outcome::success);
  EXPECT_EQ(followUps.values().size(), 1u);
  EXPECT_EQ(uploads(), 1u);
  EXPECT_FALSE(recordings().at(quit.id).manifest.transcript);
  EXPECT_FALSE(recordings().at(unheard.id).manifest.transcript);
}

TEST_F(FollowUpTranscriptionTest, AFollowUpRefusedByAnotherProcessesLockIsDropped) {
  const auto audio = test::opusOfSamples(3 * 48'000, OggOpus::head(0));
  speech.expectUpload({audio, "audio.ogg", "audio/ogg", FakeElevenLabs::defaultFields()});
  test::StreamRecorder<JobReport> followUps(coordinator().followUpReports());

  const auto first = recorded(audio);
  {
    test::LockHolderProcess other(config.paths.syncLock());
    ASSERT_TRUE(other.holds());
    coordinator().finishRecording(first, RecordingEnd::stop, VideoFinish::drop());
    ASSERT_TRUE(eventually([&] { return log.has("transcription not started: sync.lock is held"); }));
  }
  const auto second = recorded(audio);
  coordinator().finishRecording(second, RecordingEnd::stop, VideoFinish::drop());

  EXPECT_EQ(followUps.waitFor(1).at(0), refinedReport(JobKind::transcription));
  EXPECT_EQ(followUps.values().size(), 1u) << "the refused follow-up told nothing";
  EXPECT_EQ(uploads(), 1u);
  EXPECT_FALSE(recordings().at(first.id).manifest.transcript) << "left for the next sync";
  EXPECT_TRUE(recordings().at(second.id).manifest.transcript);
}

TEST_F(FollowUpTranscriptionTest, EachTranscriptionJobRefinesWhatItCovers) {
  const std::string audio(4096, 'o');
  speech.expectUpload({audio, "audio.mp3", "audio/mpeg", FakeElevenLabs::defaultFields()});
  models.script("POST", "/v1/chat/completions", {says(cleaned), says(titled), says(cleaned), says(titled)});
  // Two recordings waiting for a transcript; each job refines what it transcribed.
  for (const auto* id : {"a", "b"}) {
    const auto startAt = Timestamp::fromParts(1'772'000'000 + (id[0] - 'a') * 60, 0);
    auto manifest = Manifest::forNewRecording(id, "Talk", startAt, 60'000, startAt);
    manifest.audio = AudioEntry{"audio.mp3", audio.size(), std::nullopt, Digest::sha256Hex(audio)};
    test::writeFile(Archive(config.paths.archive, "UTC").createFolder(manifest) / "audio.mp3", audio);
  }

  // Transcribing again refines only the recordings it was given.
  EXPECT_EQ(coordinator().retranscribe({"a"}, JobOrigin::user), refinedReport(JobKind::retranscribe));
  expectRefined("a");
  EXPECT_FALSE(recordings().at("b").manifest.transcript);

  EXPECT_EQ(coordinator().transcribe(JobOrigin::user), refinedReport(JobKind::transcription));
  expectRefined("b");
  EXPECT_EQ(uploads(), 2u);
  EXPECT_TRUE(log.has("Processing: 1 cleaned, 1 summarised, 0 waiting, 0 failed, 2 requests"));
}

TEST_F(FollowUpTranscriptionTest, RetryLiftsAQuotaPauseAndTheFailureRecordsWithTranscriptionOnOrOff) {
  FakeModelService anthropic;
  anthropic.script("POST", "/v1/messages", {anthropicSays(cleaned)});
  for (const bool transcriptionOn : {true, false}) {
    SCOPED_TRACE(transcriptionOn ? "transcription on" : "transcription off");
    test::TempDir archive;
    auto paused = config;
    paused.paths.archive = archive.path();
    paused.settings.transcription.enabled = transcriptionOn;
    paused.settings.processing.cleanupModel = ModelChoice{ModelProvider::anthropic, "claude-x"};
    paused.settings.processing.summaryModel.reset();
    paused.modelAPIBaseOverrides[ModelProvider::anthropic] = anthropic.base();
    ModelKeyStore(paused).save(APIKey::parse("sk-ant-test-0123"), ModelProvider::anthropic);
    auto failedForGood = test::placeTranscribed(
        archive.path(), "rec-1", test::instant("2024-05-01T10:00:00Z"), "2024-05-01_1000", storedTranscript);
    // Given up: no further attempt is due for this transcript.
    failedForGood.manifest.processingError = ProcessingErrorEntry{RefineStep::cleanup,
                                                                  FailureClass::rejected,
                                                                  "invalid_request",
                                                                  400,
                                                                  3,
                                                                  test::instant("2024-05-01T11:00:00Z"),
                                                                  std::nullopt,
                                                                  Digest::sha256Hex(storedTranscript)};
    Archive::writeManifest(failedForGood.manifest, failedForGood.dir);
    StateStore(paused.paths.state()).update([](AppState& state) {
      state.processing = {};
      state.processing.pause(ModelProvider::anthropic, Pause::quota);
    });
    SyncCoordinator jobs(paused, deps);
    const auto requestsBefore = anthropic.requests().size();

    EXPECT_EQ(jobs.retryFailed(JobOrigin::user),
              JobReport::bare(JobKind::retryFailed, JobOrigin::user, Outcome::success, std::nullopt));
    EXPECT_TRUE(StateStore(paused.paths.state()).load().processing.paused.empty());
    EXPECT_TRUE(Archive(archive.path(), "UTC").scan().recordings.at("rec-1").manifest.cleanup);
    EXPECT_EQ(anthropic.requests().size(), requestsBefore + 2) << "the model list, then the cleanup";
  }
  EXPECT_TRUE(log.has("retry requested; clearing the anthropic quota pause"));
  EXPECT_TRUE(log.has("rec-1: processing failure record cleared"));

  // Without either pass there is nothing to retry.
  auto off = config;
  off.settings.transcription.enabled = false;
  off.settings.processing.enabled = false;
  coordinator().update(off);
  EXPECT_EQ(coordinator().retryFailed(JobOrigin::user),
            JobReport::bare(JobKind::retryFailed, JobOrigin::user, Outcome::failure,
                            JobProblem::transcriptionUnavailable()));
}

} // namespace
} // namespace velmora
