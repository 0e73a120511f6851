#include "app/capture/Recorder.h"

#include "core/jobs/JobsTestSupport.h"
#include "core/jobs/SyncCoordinator.h"
#include "support/AudioTools.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "../Eventually.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstdlib>
#include <future>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Records against the test services' sound server: "fakemic" (fed from the
// sink "micfeed") is the default source, "speaker" the default sink.
struct RecorderTest : testing::Test {
  test::TempDir folder;
  Config config = test::jobConfig(folder);
  SyncCoordinator coordinator{config, test::jobDependencies()};
  std::vector<NotificationKind> notified;
  std::vector<JobReport> reports;
  std::unique_ptr<Recorder> recorder = std::make_unique<Recorder>(
      &coordinator, WallClock::system(), [this](const NotificationKind& kind) { notified.push_back(kind); });

  RecorderTest() {
    recorder->setOnFinished([this](const JobReport& report) { reports.push_back(report); });
  }

  void start(RecordingMode mode = RecordingMode::audioOnly) {
    bool done = false;
    recorder->start(mode, [&] { done = true; });
    ASSERT_TRUE(test::eventually([&] { return done; }));
  }

  void stop() {
    bool done = false;
    recorder->stop(RecordingEnd::stop, [&] { done = true; });
    ASSERT_TRUE(test::eventually([&] { return done; }, 30s));
  }

  // The test server's null sinks render ahead in blocks of up to two
  // seconds, so a new capture's first data can come that late: each capture
  // of a recording may miss that much of the recorded time.
  static constexpr double startLatency = 2.5;

  // Speech made with espeak-ng.
  std::filesystem::path speech(const std::string& name, const std::string& words) const {
    const auto file = folder / (name + ".wav");
    test::runTool("espeak-ng", {"-w", file.string(), words});
    return file;
  }

  // Plays the file into the sink in real time.
  static std::future<void> play(const std::string& sink, const std::filesystem::path& file) {
    return std::async(std::launch::async, [sink, file] {
      test::runTool("paplay", {"--device=" + sink, file.string()});
    });
  }

  static void await(std::future<void>& playing) {
    ASSERT_TRUE(test::eventually([&] { return playing.wait_for(0s) == std::future_status::ready; }, 30s));
    playing.get();
  }

  // Lets the event loop run for a stretch of recording.
  static void pass(std::chrono::milliseconds span) {
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(test::eventually([&] { return timer.elapsed() >= span.count(); }, span + 10s));
  }

  // The stored recording of the one report that reached the model.
  LocalRecording stored() const {
    EXPECT_EQ(reports.size(), 1U);
    if (reports.empty() || reports.front().finished.size() != 1) return {};
    const auto& finish = reports.front().finished.begin()->second;
    EXPECT_TRUE(finish.isStored());
    if (!finish.isStored()) return {};
    return std::get<LocalRecording>(finish.value());
  }

  static std::string probe(const std::filesystem::path& file, const std::string& entry) {
    auto out = test::runTool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                         "stream=" + entry, "-of", "default=nw=1:nk=1", file.string()});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
};

TEST_F(RecorderTest, RecordsTheMicrophoneAndTheComputersSoundIntoAMonoOggOpusFile) {
  const auto words = speech("words", "The quick brown fox jumps over the lazy dog, twice over, slowly.");
  start();
  ASSERT_TRUE(recorder->isActive());
  EXPECT_EQ(recorder->permissions().systemAudio, PermissionState::allowed);
  EXPECT_EQ(recorder->text()->time, "00:00");

  // The level rises with the microphone, then with the computer's sound.
  for (const char* sink : {"micfeed", "speaker"}) {
    auto playing = play(sink, words);
    EXPECT_TRUE(test::eventually([&] { return recorder->level() > 0.3F; }, 20s)) << sink;
    await(playing);
    EXPECT_TRUE(test::eventually([&] { return recorder->level() == 0.0F; }, 10s)) << sink;
  }
  const auto recorded = recorder->elapsed();

  // A second stop joins the first; the recording is handed over once.
  bool second = false;
  recorder->stop(RecordingEnd::stop, [&] { second = true; });
  stop();
  EXPECT_TRUE(second);
  EXPECT_EQ(recorder->sessionState(), RecordingSession::State::idle());
  EXPECT_EQ(recorder->text(), std::nullopt);
  EXPECT_EQ(recorder->level(), 0.0F);
  EXPECT_EQ(recorder->elapsed(), 0s);

  const auto recording = stored();
  ASSERT_TRUE(recording.manifest.audio);
  const auto audio = recording.dir / recording.manifest.audio->file;
  EXPECT_EQ(audio.filename(), "audio.ogg");
  EXPECT_EQ(probe(audio, "codec_name"), "opus");
  EXPECT_EQ(probe(audio, "channels"), "1");
  EXPECT_EQ(probe(audio, "sample_rate"), "48000");
  EXPECT_GE(test::ffprobeSeconds(audio), static_cast<double>(recorded.count()) - startLatency);
  EXPECT_LT(test::ffprobeSeconds(audio), static_cast<double>(recorded.count()) + 2.0);
  EXPECT_NE(test::runTool("opusinfo", {audio.string()}).find("Channels: 1"), std::string::npos);
  EXPECT_TRUE(notified.empty());
}

TEST_F(RecorderTest, PauseLeavesThePausedStretchOutOfTheFileAndTheTime) {
  const auto words = speech("words", "Speech that falls into the pause and is never recorded by anyone.");
  QElapsedTimer wall;
  wall.start();
  start();
  ASSERT_TRUE(test::eventually([&] { return recorder->elapsed() >= 4s; }));

  recorder->pause();
  EXPECT_EQ(recorder->sessionState(), RecordingSession::State::paused());
  ASSERT_TRUE(recorder->text()->paused);
  const auto atPause = recorder->elapsed();
  auto playing = play("micfeed", words);
  await(playing);
  pass(1000ms);
  EXPECT_EQ(recorder->level(), 0.0F);
  EXPECT_EQ(recorder->elapsed(), atPause);

  recorder->resume();
  EXPECT_EQ(recorder->sessionState(), RecordingSession::State::recording());
  ASSERT_TRUE(test::eventually([&] { return recorder->elapsed() >= atPause + 4s; }));
  const auto recorded = static_cast<double>(recorder->elapsed().count());
  stop();
  const double wallSeconds = static_cast<double>(wall.elapsed()) / 1000.0;

  const auto recording = stored();
  ASSERT_TRUE(recording.manifest.audio);
  const double seconds = test::ffprobeSeconds(recording.dir / recording.manifest.audio->file);
  EXPECT_GE(seconds, recorded - 2 * startLatency);
  EXPECT_LT(seconds, recorded + 1.0);
  // The paused speech (over three seconds) is not in the file.
  EXPECT_LT(seconds, wallSeconds - 3.0);
}

TEST_F(RecorderTest, WithoutASoundServerTheStartFailsAndNothingIsKept) {
  const char* server = std::getenv("PULSE_SERVER");
  const std::string previous = server ? server : "";
  setenv("PULSE_SERVER", ("unix:" + (folder / "no-server").string()).c_str(), 1);
  test::LogCapture log;
  start();
  setenv("PULSE_SERVER", previous.c_str(), 1);

  EXPECT_EQ(recorder->message(), std::string(RecordingText::captureFailed));
  EXPECT_EQ(recorder->sessionState(), RecordingSession::State::idle());
  EXPECT_FALSE(recorder->isStarting());
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(Archive(config.paths.archive, "UTC").scan().recordings.empty());
  EXPECT_TRUE(log.contains(": cannot capture (pulseaudio "));

  // The next start clears the message and records.
  start();
  EXPECT_EQ(recorder->message(), std::nullopt);
  EXPECT_TRUE(recorder->isActive());
  stop();
}

TEST_F(RecorderTest, AChangeOfTheDefaultDevicesCarriesTheRecordingOverToThem) {
  const auto words = speech("words", "One two three four five six seven eight nine ten.");
  const auto module = test::runTool("pactl", {"load-module", "module-null-sink", "sink_name=elsewhere"});
  test::LogCapture log;
  start();
  ASSERT_TRUE(test::eventually([&] { return recorder->elapsed() >= 3s; }));

  // Both defaults change at once: one new capture.
  test::runTool("pactl", {"set-default-sink", "elsewhere"});
  test::runTool("pactl", {"set-default-source", "micfeed.monitor"});
  EXPECT_TRUE(test::eventually([&] { return log.contains("capture made anew"); }));
  auto playing = play("elsewhere", words);
  EXPECT_TRUE(test::eventually([&] { return recorder->level() > 0.3F; }, 20s));
  await(playing);
  EXPECT_TRUE(recorder->isActive());
  const auto recorded = recorder->elapsed();
  stop();
  test::runTool("pactl", {"set-default-sink", "speaker"});
  test::runTool("pactl", {"set-default-source", "fakemic"});
  test::runTool("pactl", {"unload-module", module.substr(0, module.find('\n'))});

  EXPECT_EQ(log.starting(reports.front().finished.begin()->first + ": capture made anew").size(), 1U);
  const auto recording = stored();
  ASSERT_TRUE(recording.manifest.audio);
  EXPECT_GE(test::ffprobeSeconds(recording.dir / recording.manifest.audio->file),
            static_cast<double>(recorded.count()) - 2 * startLatency);
}

TEST_F(RecorderTest, AVideoModeWithoutAScreenRecorderRecordsTheAudioAndTellsTheVideoEnded) {
  if (const auto free = coordinator.archiveFreeBytes(); free && *free < 5'000'000'000ULL)
    GTEST_SKIP() << "the archive's volume has less free space than a video needs";
  start(RecordingMode::screen);
  ASSERT_TRUE(recorder->isActive());
  EXPECT_EQ(recorder->text()->video, std::string(RecordingText::videoEnded));
  ASSERT_TRUE(test::eventually([&] { return !notified.empty(); }));
  EXPECT_EQ(notified, std::vector{NotificationKind::videoEnded(VideoEnd::writerFailed)});
  ASSERT_TRUE(test::eventually([&] { return recorder->elapsed() >= 5s; }));
  stop();
  const auto recording = stored();
  EXPECT_TRUE(recording.manifest.audio);
  EXPECT_FALSE(std::filesystem::exists(recording.dir / "video.mov"));
}

TEST_F(RecorderTest, WithoutACoordinatorNothingStartsOrIsRecovered) {
  Recorder alone(nullptr, WallClock::system(), [](const NotificationKind&) {});
  bool finished = false;
  alone.setOnFinished([&](const JobReport&) { finished = true; });
  alone.recoverAtLaunch();
  bool done = false;
  alone.start(RecordingMode::audioOnly, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_FALSE(alone.isStarting());
  EXPECT_EQ(alone.sessionState(), RecordingSession::State::idle());
  QCoreApplication::processEvents();
  EXPECT_FALSE(finished);
}

} // namespace
} // namespace velmora
