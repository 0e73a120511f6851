/*
 * Drives a Recorder through start, pause, resume and stop against a running sound server, and
 * checks the stored files with ffprobe and opusinfo. The recorder answers through callbacks, so
 * the fixture's helpers keep the event loop turning until the awaited one has come. Finished
 * recordings arrive as job reports in `reports`, from which stored() takes the one recording a
 * test expects; notifications given outside a report gather in `notified`. The screen side is
 * chosen through recorderWith: none, a scripted one whose behaviour and calls lie in a shared
 * ScreenScript, or the real one with its picker.
 */
#include "app/capture/Recorder.h"
#include "app/capture/ScreenRecorderSide.h"

#include "MovieAudioLog.h"
#include "PickerDialog.h"
#include "PrivateSoundServer.h"

#include "core/jobs/JobsTestSupport.h"
#include "core/jobs/SyncCoordinator.h"
#include "support/AudioTools.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "app/support/Eventually.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <regex>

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
  // Declared last, so it is built after the coordinator it points to and destroyed before the
  // coordinator and the two lists its callbacks write to.
  std::unique_ptr<Recorder> recorder = recorderWith(nullptr);

  // A recorder of this test, with the screen side given.
  std::unique_ptr<Recorder> recorderWith(std::unique_ptr<ScreenSide> screen) {
    auto made = std::make_unique<Recorder>(
        &coordinator, WallClock::system(), [this](const NotificationKind& kind) { notified.push_back(kind); },
        std::move(screen));
    made->setOnFinished([this](const JobReport& report) { reports.push_back(report); });
    return made;
  }

  // The callback also comes when the start fails or the pick is cancelled, so returning from here
  // does not mean that a recording runs; tests check isActive() for that. A failed ASSERT leaves
  // only this helper, not the test that called it.
  void start(RecordingMode mode = RecordingMode::audioOnly) {
    bool done = false;
    recorder->start(mode, [&] { done = true; });
    ASSERT_TRUE(test::eventually([&] { return done; }));
  }

  // Tests call stored() directly after this, so the report has to be in `reports` by the time the
  // callback has come.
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
    // The future of std::async waits in its destructor for the task to end. The caller must
    // therefore keep it in a variable: dropped at once, it would turn this into a blocking call.
    // The sink and the file are captured by value because the thread outlives this function.
    return std::async(std::launch::async, [sink, file] {
      test::runTool("paplay", {"--device=" + sink, file.string()});
    });
  }

  // Polls rather than blocking on the future, so that the recorder's events are still handled
  // while the sound plays. get() then rethrows whatever the playing thread threw.
  static void await(std::future<void>& playing) {
    ASSERT_TRUE(test::eventually([&] { return playing.wait_for(0s) == std::future_status::ready; }, 30s));
    playing.get();
  }

  // Lets the event loop run for a stretch of recording.
  static void pass(std::chrono::milliseconds span) {
    QElapsedTimer timer;
    timer.start();
    // The time allowed is ten seconds more than the span itself, so a slow machine does not fail
    // the wait just as the span ends.
    ASSERT_TRUE(test::eventually([&] { return timer.elapsed() >= span.count(); }, span + 10s));
  }

  // The stored recording of the one report that reached the model.
  LocalRecording stored() const {
    // ASSERT cannot be used in a function that returns a value. Where there is no single stored
    // recording an empty one is returned, and the callers look at its manifest before they use a
    // file name from it. Tests that record more than once clear `reports` in between.
    EXPECT_EQ(reports.size(), 1U);
    if (reports.empty() || reports.front().finished.size() != 1) return {};
    const auto& finish = reports.front().finished.begin()->second;
    EXPECT_TRUE(finish.isStored());
    if (!finish.isStored()) return {};
    return std::get<LocalRecording>(finish.value());
  }

  // Sends the sound server's clients to another server for a scope.
  struct SoundServerAt {
    explicit SoundServerAt(const std::string& address) { setenv("PULSE_SERVER", address.c_str(), 1); }
    ~SoundServerAt() { setenv("PULSE_SERVER", previous.c_str(), 1); }
    // Initialised before the constructor's body runs, so it holds the value from before the
    // change. It is a copy, as the pointer from getenv may not outlast a setenv. The variable
    // belongs to the whole process: tools run within the scope inherit it too.
    std::string previous = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  };
  // The address of a server that is not there.
  std::string nowhere() const { return "unix:" + (folder / "no-server").string(); }

  // One property of the first audio stream as a bare value: nw and nk drop the section wrapper and
  // the key, and the line end is trimmed, so the result can be compared with text such as "48000".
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
    // One sink at a time, so each source is shown to reach the level without the other. The level
    // has to fall back to exactly zero before the next sink plays, or the first sound could pass
    // for the second.
    auto playing = play(sink, words);
    EXPECT_TRUE(test::eventually([&] { return recorder->level() > 0.3F; }, 20s)) << sink;
    await(playing);
    EXPECT_TRUE(test::eventually([&] { return recorder->level() == 0.0F; }, 10s)) << sink;
  }
  // Read before the stop, which sets the elapsed time back to zero.
  const auto recorded = recorder->elapsed();

  // A second stop joins the first; the recording is handed over once.
  bool second = false;
  // Not awaited here: the helper's stop follows at once, while this one is still under way. Both
  // callbacks must come, and stored() later checks that there was only one report.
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
  // For 20 recorded seconds the file must last at least 17.5 and less than 22 seconds.
  EXPECT_GE(test::ffprobeSeconds(audio), static_cast<double>(recorded.count()) - startLatency);
  EXPECT_LT(test::ffprobeSeconds(audio), static_cast<double>(recorded.count()) + 2.0);
  EXPECT_NE(test::runTool("opusinfo", {audio.string()}).find("Channels: 1"), std::string::npos);
  EXPECT_TRUE(notified.empty());
}

// A day of recordings one after the other, with sound on the microphone and
// the computer's sound throughout, stopped while it plays: every cycle
// keeps its recording whole, and the log tells each one's sample rate.
// VELMORA_RECORD_CYCLES sets how many (5 by default; run hundreds to hunt
// for a rare fault).
TEST_F(RecorderTest, EveryCycleOfStartRecordAndStopKeepsItsRecording) {
  const char* asked = std::getenv("VELMORA_RECORD_CYCLES");
  const int cycles = asked ? std::atoi(asked) : 5;
  const auto words =
      speech("words", "One, two, three, four, five, six, seven, eight, nine, ten, eleven, twelve, thirteen.");
  test::LogCapture log;
  // The recorded stretch grows by half a second per cycle and starts over after four: 5.0, 5.5,
  // 6.0, 6.5, then 5.0 again. The stop thus falls at differing moments of the speech.
  for (int cycle = 0; cycle < cycles; ++cycle) {
    SCOPED_TRACE(testing::Message() << "cycle " << cycle);
    // stored() expects exactly one report, so the last cycle's must go first.
    reports.clear();
    auto microphone = play("micfeed", words);
    auto computer = play("speaker", words);
    start();
    ASSERT_TRUE(recorder->isActive());
    // Longer than the shortest recording kept and the server's start
    // latency together.
    pass(std::chrono::milliseconds(5000 + 500 * (cycle % 4)));
    stop();
    await(microphone);
    await(computer);

    const auto recording = stored();
    ASSERT_TRUE(recording.manifest.audio);
    const auto audio = recording.dir / recording.manifest.audio->file;
    EXPECT_EQ(audio.filename(), "audio.ogg");
    // The shortest cycle lasts 5 seconds; less the 2.5 of start latency, 2.5 remain, which is
    // still above this bound.
    EXPECT_GT(test::ffprobeSeconds(audio), 2.0);
    EXPECT_NE(test::runTool("opusinfo", {audio.string()}).find("Channels: 1"), std::string::npos);
  }
  const std::regex rateLine(R"(.*: capturing \(audio, \d+ Hz\))");
  const auto started = log.lines();
  // The log was opened before the first cycle, so it holds the lines of all of them. regex_match
  // needs the whole message to fit, and each cycle must have added exactly one such line.
  EXPECT_EQ(std::count_if(started.begin(), started.end(),
                          [&](const LogLine& line) { return std::regex_match(line.message, rateLine); }),
            cycles)
      << log.contains("capturing");
}

TEST_F(RecorderTest, PauseLeavesThePausedStretchOutOfTheFileAndTheTime) {
  const auto words = speech("words", "Speech that falls into the pause and is never recorded by anyone.");
  // Started before the recording and read after the stop, so it spans the pause as well as both
  // recorded stretches.
  QElapsedTimer wall;
  wall.start();
  start();
  ASSERT_TRUE(test::eventually([&] { return recorder->elapsed() >= 4s; }));

  recorder->pause();
  EXPECT_EQ(recorder->sessionState(), RecordingSession::State::paused());
  ASSERT_TRUE(recorder->text()->paused);
  const auto atPause = recorder->elapsed();
  auto playing = play("micfeed", words);
  // The whole speech plays out before the resume, so none of it belongs in the file.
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
  // The resume makes a second capture, and each of the two may lack its first 2.5 seconds: of 8
  // recorded seconds at least 3 must be in the file.
  EXPECT_GE(seconds, recorded - 2 * startLatency);
  EXPECT_LT(seconds, recorded + 1.0);
  // The paused speech (over three seconds) is not in the file.
  EXPECT_LT(seconds, wallSeconds - 3.0);
}

TEST_F(RecorderTest, WithoutASoundServerTheStartFailsAndNothingIsKept) {
  test::LogCapture log;
  {
    // The address is changed for the start alone, so that the second start below finds the usual
    // server again.
    SoundServerAt away(nowhere());
    start();
  }

  EXPECT_EQ(recorder->message(), std::string(RecordingText::captureFailed));
  EXPECT_EQ(recorder->sessionState(), RecordingSession::State::idle());
  EXPECT_FALSE(recorder->isStarting());
  EXPECT_TRUE(reports.empty());
  // Looks at the archive itself: a start that failed must not leave a recording behind there
  // either.
  EXPECT_TRUE(Archive(config.paths.archive, "UTC").scan().recordings.empty());
  EXPECT_TRUE(log.contains(": cannot capture (pulseaudio "));

  // The next start clears the message and records.
  start();
  EXPECT_EQ(recorder->message(), std::nullopt);
  EXPECT_TRUE(recorder->isActive());
  stop();
}

// A sink "elsewhere" for the time of a test; the server's defaults go back
// to the fixture's at its end.
struct OtherDefaults {
  // pactl prints the index of the module it loaded, which is kept because unloading needs it.
  OtherDefaults()
      : module(test::runTool("pactl", {"load-module", "module-null-sink", "sink_name=elsewhere"})) {}
  ~OtherDefaults() {
    // The defaults go back first, while the sink still exists. Were it unloaded while still the
    // default, the server would choose a new default by itself.
    test::runTool("pactl", {"set-default-sink", "speaker"});
    test::runTool("pactl", {"set-default-source", "fakemic"});
    // Cuts the index off at the line end: "27\n" becomes "27". Without a line end, find gives npos
    // and substr takes the whole text.
    test::runTool("pactl", {"unload-module", module.substr(0, module.find('\n'))});
  }
  std::string module;
};

TEST_F(RecorderTest, AChangeOfTheDefaultDevicesCarriesTheRecordingOverToThem) {
  const auto words = speech("words", "One two three four five six seven eight nine ten.");
  OtherDefaults elsewhere;
  test::LogCapture log;
  start();
  ASSERT_TRUE(test::eventually([&] { return recorder->elapsed() >= 3s; }));

  // Both defaults change at once: one new capture.
  test::runTool("pactl", {"set-default-sink", "elsewhere"});
  // Two commands make two changes on the server, yet the count after the stop allows only one new
  // capture, so the recorder has to take them together.
  test::runTool("pactl", {"set-default-source", "micfeed.monitor"});
  EXPECT_TRUE(test::eventually([&] { return log.contains("capture made anew"); }));
  // Only the new default sink gets sound, so a rising level shows that the capture really moved
  // there.
  auto playing = play("elsewhere", words);
  EXPECT_TRUE(test::eventually([&] { return recorder->level() > 0.3F; }, 20s));
  await(playing);
  EXPECT_TRUE(recorder->isActive());
  const auto recorded = recorder->elapsed();
  stop();

  // The key of the finished entry also begins the recording's log lines, which ties the count to
  // this recording.
  EXPECT_EQ(log.starting(reports.front().finished.begin()->first + ": capture made anew").size(), 1U);
  const auto recording = stored();
  ASSERT_TRUE(recording.manifest.audio);
  // Two captures, one before and one after the change, so the start latency is allowed for twice.
  EXPECT_GE(test::ffprobeSeconds(recording.dir / recording.manifest.audio->file),
            static_cast<double>(recorded.count()) - 2 * startLatency);
}

TEST_F(RecorderTest, AVideoModeWithoutAScreenRecorderRecordsTheAudioAndTellsTheVideoEnded) {
  // An unknown amount of free space does not skip the test; only a known one below 5,000,000,000
  // bytes does.
  if (const auto free = coordinator.archiveFreeBytes(); free && *free < 5'000'000'000ULL)
    GTEST_SKIP() << "the archive's volume has less free space than a video needs";
  // The fixture's recorder was made with a null screen side, so the video can never begin, while
  // the start itself must still succeed.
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

TEST_F(RecorderTest, AResumeThatCannotCaptureEndsTheRecordingAndKeepsWhatWasRecorded) {
  start();
  ASSERT_TRUE(test::eventually([&] { return recorder->elapsed() >= 5s; }));
  recorder->pause();
  {
    SoundServerAt away(nowhere());
    // Resuming connects to the sound server anew, so the unreachable address takes effect here
    // although the recording began on a working one.
    recorder->resume();
  }
  // No test code stops this recording: the recorder must end it and report it by itself.
  ASSERT_TRUE(test::eventually([&] { return !reports.empty(); }, 30s));
  EXPECT_EQ(recorder->sessionState(), RecordingSession::State::idle());
  // This ending is told inside the job report, not through the callback that fills `notified`.
  EXPECT_EQ(reports.front().notifications,
            std::vector{NotificationKind::recordingEnded(RecordingEnd::deviceLost)});
  EXPECT_TRUE(stored().manifest.audio);
}

TEST_F(RecorderTest, ASoundServerThatGoesAwayEndsTheRecordingToldAndKeepsWhatWasRecorded) {
  // Beside the shared services, not under TMPDIR: a volume such as exFAT binds no socket.
  const test::TempDir soundFolder(VELMORA_APP_SERVICES_DIR);
  test::PrivateSoundServer server(soundFolder.path());
  test::LogCapture log;
  {
    // Needed only while the capture connects. Once made, the connection stays with the private
    // server, though the variable is set back.
    SoundServerAt there(server.address());
    start();
  }
  ASSERT_TRUE(recorder->isActive());
  ASSERT_TRUE(test::eventually([&] { return recorder->elapsed() >= 6s; }));
  server.kill();

  ASSERT_TRUE(test::eventually([&] { return !reports.empty(); }, 30s));
  EXPECT_EQ(recorder->sessionState(), RecordingSession::State::idle());
  EXPECT_EQ(reports.front().notifications,
            std::vector{NotificationKind::recordingEnded(RecordingEnd::deviceLost)});
  EXPECT_TRUE(log.contains(": the sound server stopped delivering the audio"));
  const auto recording = stored();
  ASSERT_TRUE(recording.manifest.audio);
  // At least 6 seconds had been recorded at the kill; less the 2.5 of start latency, more than 3.5
  // must be in the file.
  EXPECT_GT(test::ffprobeSeconds(recording.dir / recording.manifest.audio->file), 6.0 - startLatency);
}

// The archive on a small file system of its own, filled but for `room`
// bytes; unmounted when it goes. Where mounting is refused, `skipReason` says why.
struct NearlyFullArchive {
  // Mounts over the archive folder, which usually takes root rights. A refusal is no failure: the
  // constructor leaves `mounted` false and gives a reason, on which the test skips.
  NearlyFullArchive(const std::filesystem::path& archive, std::size_t room) : folder(archive) {
    std::filesystem::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) {
      skipReason = std::string("cannot mount a small file system: ") + std::strerror(errno);
      return;
    }
    mounted = true;
    const auto free = std::filesystem::space(folder).available;
    // Measured after the mount, so this is the small file system's space. With 1,048,576 bytes
    // free and a room of 32,768, the filler takes 1,015,808. The stream is a temporary, so it is
    // flushed and closed at the end of this statement.
    std::ofstream(filler(), std::ios::binary) << std::string(free - room, 'x');
  }
  ~NearlyFullArchive() {
    // Detaching works even while files in it are still open; a plain unmount would then be refused
    // as busy.
    if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
  }
  std::filesystem::path filler() const { return folder / "filler"; }

  std::filesystem::path folder;
  std::optional<std::string> skipReason;
  bool mounted = false;
};

TEST_F(RecorderTest, ADiskThatFillsUpEndsTheRecordingAndTheNextLaunchKeepsWhatWasRecorded) {
  // Some eight seconds of audio, then no room left: not even for the
  // audio's last page or the manifest, so the recording cannot be stored.
  NearlyFullArchive archive(config.paths.archive, 32 * 1024);
  if (archive.skipReason) GTEST_SKIP() << *archive.skipReason;
  // Noise takes the whole bit rate; the server's silence would take hours.
  const auto noise = folder / "noise.wav";
  // Sixteen seconds are twice what the room holds. Even if the first sound is recorded 2.5 seconds
  // late, the disk is full after about 10.5, while the noise still plays.
  test::runTool("sox", {"-n", "-r", "48000", "-c", "1", noise.string(), "synth", "16", "whitenoise"});
  test::LogCapture log;
  start();
  auto playing = play("micfeed", noise);
  ASSERT_TRUE(test::eventually([&] { return !reports.empty(); }, 30s));
  await(playing);
  EXPECT_EQ(recorder->sessionState(), RecordingSession::State::idle());
  EXPECT_TRUE(log.contains(": recording ended (diskFull)"));
  // The report still comes, but as a failure, since the recording could not be stored in the full
  // archive.
  EXPECT_EQ(reports.front().outcome, Outcome::failure);
  EXPECT_TRUE(
      log.contains(": cannot store the recording (write failed: No space left on device); recovered at "
                   "the next launch"));

  // Once there is room again, the next launch stores what was written.
  std::filesystem::remove(archive.filler());
  // A second coordinator on the same configuration stands in for the next launch: it has only what
  // lies on the disk to go by.
  SyncCoordinator nextLaunch{config, test::jobDependencies()};
  const auto recovered = nextLaunch.recoverRecordings();
  ASSERT_EQ(recovered.finished.size(), 1U);
  EXPECT_TRUE(recovered.finished.begin()->second.isStored());
  // Scans afresh, so that the recovery is checked by what is in the archive and not only by what
  // it reported.
  const auto scanned = Archive(config.paths.archive, "UTC").scan();
  ASSERT_EQ(scanned.recordings.size(), 1U);
  const auto& recording = scanned.recordings.begin()->second;
  ASSERT_TRUE(recording.manifest.audio);
  EXPECT_FALSE(recording.filesMissing);
  EXPECT_GT(test::ffprobeSeconds(recording.dir / recording.manifest.audio->file), 4.0);
}

// The screen side of a video recording, as the recorder sees it.
struct ScreenScript {
  bool picks = true;
  bool makeFails = false;
  bool startFails = false;
  // What the capture's end() returns. Left empty, it says that no movie was written, and the
  // recording is then expected to have no video.
  std::optional<MovieWritten> written;
  std::vector<RecordingMode> picked;
  int releases = 0;
  int ends = 0;
  // The recorder's own handler, put here by watch(). A test calls it to play the part of the
  // screen capture, and may do so only after a start that got as far as making the capture.
  std::function<void(const CaptureEvent&)> events;
  test::MovieAudioLog movie;
};

// A screen side without a screen. It shares its script with the test, because the recorder takes
// ownership of the side and the test could not reach it afterwards; the captures it makes share
// the same script.
class ScriptedScreenSide final : public ScreenSide {
public:
  explicit ScriptedScreenSide(std::shared_ptr<ScreenScript> script) : script_(std::move(script)) {}

  void pick(RecordingMode mode, std::function<void(bool picked)> done) override {
    script_->picked.push_back(mode);
    // Answers before pick() returns, so the recorder must cope with a callback that comes within
    // its own call.
    done(script_->picks);
  }
  std::unique_ptr<Capture> make(const std::filesystem::path& videoPart, FreeBytes freeBytes) override {
    if (script_->makeFails) throw std::runtime_error("no movie writer");
    EXPECT_TRUE(freeBytes().has_value());
    // Puts a file where the movie would be written, so that the recorder has something to keep or
    // to drop at the end. A script that fails throws earlier and leaves no file.
    test::writeFile(videoPart, "movie");
    return std::make_unique<ScriptedCapture>(script_);
  }
  void releasePicker() override { ++script_->releases; }

private:
  class ScriptedCapture final : public Capture {
  public:
    explicit ScriptedCapture(std::shared_ptr<ScreenScript> script) : script_(std::move(script)) {}
    MovieAudio& movie() override { return script_->movie; }
    void watch(std::function<void(const CaptureEvent&)> handler) override {
      script_->events = std::move(handler);
    }
    void start() override {
      // Fails later than make() does: the capture and its file already exist by then.
      if (script_->startFails) throw std::runtime_error("no stream");
    }
    std::optional<MovieWritten> end() override {
      ++script_->ends;
      return script_->written;
    }

  private:
    std::shared_ptr<ScreenScript> script_;
  };

  std::shared_ptr<ScreenScript> script_;
};

struct RecorderScreenTest : RecorderTest {
  std::shared_ptr<ScreenScript> script = std::make_shared<ScreenScript>();

  // A skip in SetUp also keeps the test's body from running.
  void SetUp() override {
    if (const auto free = coordinator.archiveFreeBytes(); free && *free < 5'000'000'000ULL)
      GTEST_SKIP() << "the archive's volume has less free space than a video needs";
    // Replaces the recorder without a screen side that the base fixture made. The side copies the
    // pointer to the script, so a test may still change the script's fields up to the start.
    recorder = recorderWith(std::make_unique<ScriptedScreenSide>(script));
  }
};

TEST_F(RecorderScreenTest, ACancelledPickEndsTheStartSilently) {
  script->picks = false;
  start(RecordingMode::window);
  EXPECT_EQ(script->picked, std::vector{RecordingMode::window});
  EXPECT_FALSE(recorder->isStarting());
  // Cancelling is the user's own choice, so unlike a failed capture it leaves no message.
  EXPECT_EQ(recorder->message(), std::nullopt);
  EXPECT_EQ(recorder->sessionState(), RecordingSession::State::idle());
  EXPECT_TRUE(Archive(config.paths.archive, "UTC").scan().recordings.empty());
}

TEST_F(RecorderScreenTest, TheMovieGetsTheAudioAndIsKeptThoughItsVideoEndedEarly) {
  // The duration in milliseconds comes first; the manifest must give the same 1,500 at the end.
  script->written = MovieWritten{1'500, 22};
  start(RecordingMode::screen);
  ASSERT_TRUE(recorder->isActive());
  EXPECT_EQ(recorder->text()->video, "Screen");
  EXPECT_EQ(recorder->permissions().screen, PermissionState::allowed);
  ASSERT_TRUE(test::eventually([&] { return script->movie.count() > 0; }, 20s));
  EXPECT_TRUE(script->movie.blocks.front().stretchBegins.has_value());

  // Enough space left: nothing; too little: the video ends, the audio goes on.
  script->events(CaptureEvent::freeSpace(1'000'000'000));
  // The limit itself is still enough: 1,000,000,000 bytes change nothing, and one byte less ends
  // the video. Exactly one notification afterwards shows that the first event did not count.
  script->events(CaptureEvent::freeSpace(999'999'999));
  ASSERT_TRUE(test::eventually([&] { return !notified.empty(); }));
  EXPECT_EQ(notified, std::vector{NotificationKind::videoEnded(VideoEnd::lowDiskSpace)});
  EXPECT_EQ(recorder->text()->video, std::string(RecordingText::videoEnded));
  // A second video event is too late.
  script->events(CaptureEvent::of(CaptureEvent::Kind::sourceGone));
  // Recording on gives the late event time to do harm; the single notification is checked only
  // after that.
  ASSERT_TRUE(test::eventually([&] { return recorder->elapsed() >= 4s; }));
  EXPECT_EQ(notified.size(), 1U);
  EXPECT_TRUE(recorder->isActive());

  stop();
  const auto recording = stored();
  ASSERT_TRUE(recording.manifest.video);
  EXPECT_EQ(recording.manifest.video->durationMs, 1'500U);
  // The capture was made, so the recorder has no call to release the picker itself.
  EXPECT_EQ(script->releases, 0);
}

TEST_F(RecorderScreenTest, ScreenTroubleAtTheStartEndsOnlyTheVideo) {
  struct Case {
    bool makeFails;
    bool startFails;
    VideoEnd end;
    int releases;
  };
  // The picker is released by the recorder only where make() throws and no capture exists to take
  // the pick over. When the start of a capture fails, the count stays at zero.
  for (const auto& row :
       {Case{true, false, VideoEnd::writerFailed, 1}, Case{false, true, VideoEnd::streamFailed, 0}}) {
    // The new script must be there before the recorder is made, as the side copies the pointer.
    // The fields set below still reach it, since both point to the same script.
    script = std::make_shared<ScreenScript>();
    recorder = recorderWith(std::make_unique<ScriptedScreenSide>(script));
    script->makeFails = row.makeFails;
    script->startFails = row.startFails;
    notified.clear();
    reports.clear();
    start(RecordingMode::screen);
    ASSERT_TRUE(recorder->isActive());
    ASSERT_TRUE(test::eventually([&] { return !notified.empty(); }));
    EXPECT_EQ(notified, std::vector{NotificationKind::videoEnded(row.end)});
    EXPECT_EQ(script->releases, row.releases);
    ASSERT_TRUE(test::eventually([&] { return recorder->elapsed() >= 5s; }));
    stop();
    // Nothing was written: the movie is dropped, the audio kept.
    const auto recording = stored();
    EXPECT_TRUE(recording.manifest.audio);
    EXPECT_FALSE(recording.manifest.video);
  }
}

TEST_F(RecorderTest, WithoutACoordinatorNothingStartsOrIsRecovered) {
  Recorder alone(nullptr, WallClock::system(), [](const NotificationKind&) {});
  bool finished = false;
  alone.setOnFinished([&](const JobReport&) { finished = true; });
  alone.recoverAtLaunch();
  bool done = false;
  alone.start(RecordingMode::audioOnly, [&] { done = true; });
  // No event loop has run since the call, so the callback must have come within start() itself.
  EXPECT_TRUE(done);
  EXPECT_FALSE(alone.isStarting());
  EXPECT_EQ(alone.sessionState(), RecordingSession::State::idle());
  // Gives a report that was only queued the chance to arrive before its absence is checked.
  QCoreApplication::processEvents();
  EXPECT_FALSE(finished);
}

TEST_F(RecorderTest, AScreenPickedInThePickerIsRecordedIntoAMovieBesideTheAudio) {
  if (const auto free = coordinator.archiveFreeBytes(); free && *free < 5'000'000'000ULL)
    GTEST_SKIP() << "the archive's volume has less free space than a video needs";
  recorder = recorderWith(std::make_unique<ScreenRecorderSide>());
  bool started = false;
  // The fixture's start() would wait for the callback here, but that comes only once a source has
  // been picked, which the click below does.
  recorder->start(RecordingMode::screen, [&] { started = true; });
  // Waits for the dialog to be on screen before it clicks.
  test::clickInPicker("source0");
  ASSERT_TRUE(test::eventually([&] { return started; }));
  ASSERT_TRUE(recorder->isActive());
  EXPECT_EQ(recorder->text()->video, "Screen");
  // Long enough that the audio outlasts the shortest recording kept, even
  // when the test server's first sound comes late.
  pass(6s);
  stop();

  const auto recording = stored();
  ASSERT_TRUE(recording.manifest.video);
  const auto movie = recording.dir / recording.manifest.video->file;
  ASSERT_TRUE(std::filesystem::exists(movie));
  EXPECT_GT(recording.manifest.video->durationMs, 0U);
  // Lists the codecs of all streams, one per line, so video and audio are looked for in the same
  // text.
  const auto codecs = test::runTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of",
                                                "default=nw=1:nk=1", movie.string()});
  EXPECT_NE(codecs.find("hevc"), std::string::npos) << codecs;
  EXPECT_NE(codecs.find("aac"), std::string::npos) << codecs;
  // Once the recording has stopped, the picker must not be left active.
  EXPECT_FALSE(ContentPicker::isActive());
}

} // namespace
} // namespace velmora
