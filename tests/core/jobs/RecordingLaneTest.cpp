#include "core/jobs/SyncCoordinator.h"

#include "core/archive/ArchiveError.h"
#include "core/audio/AudioDecodeError.h"
#include "core/audio/AudioEncodeError.h"
#include "core/audio/FFmpegAudioDecoder.h"
#include "core/foundation/FileSystemError.h"
#include "core/jobs/ImportText.h"
#include "core/jobs/JobErrorCode.h"
#include "core/record/RecordingStore.h"

#include "JobSlotSupport.h"
#include "JobsTestSupport.h"
#include "core/record/RecordTestSupport.h"
#include "support/AudioTools.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace velmora {
namespace {

using test::writeFile;

const Timestamp earlierRun = Timestamp::fromParts(1'745'920'800, 0); // 2025-04-29T10:00:00Z

// A decoder that holds its first block until the test lets it go.
class GatedDecoder : public AudioDecoder {
public:
  void decode(const std::filesystem::path& file, const Consumer& consumer) override {
    FFmpegAudioDecoder().decode(file, [&](std::span<const float> samples, double rate) {
      {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, test::patience, [&] { return released_; });
      }
      consumer(samples, rate);
    });
  }
  void waitUntilEntered() {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, test::patience, [&] { return entered_; }));
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

class RecordingLaneTest : public testing::Test {
protected:
  std::filesystem::path archiveRoot() const { return config.paths.archive; }
  RecordingStore store() const { return RecordingStore(Archive(archiveRoot(), "UTC"), deps.trash); }

  // A recording of an earlier run, its audio of `seconds` still in its part file.
  ActiveRecording unfinished(double seconds) const {
    const auto recording = store().begin(RecordingStore::newID(), earlierRun);
    writeFile(recording.audioPart(),
              test::opusOfSamples(static_cast<std::int64_t>(seconds * 48'000), OggOpus::head(0)));
    return recording;
  }

  std::filesystem::path stagingFolder(const std::string& id) const {
    const auto folder = archiveRoot() / "2025/04" / ("." + id + ".new");
    std::filesystem::create_directories(folder);
    return folder;
  }

  // A sync in the job slot that runs until the gate is released.
  static std::future<JobReport> runSync(SyncCoordinator& coordinator, test::GatedJob& gate) {
    auto job = std::async(std::launch::async, [&] {
      return JobSlotProbe::perform(
          coordinator, JobKind::sync, JobOrigin::user,
          gate.body(JobReport::bare(JobKind::sync, JobOrigin::user, Outcome::success, std::nullopt)));
    });
    gate.waitUntilStarted();
    return job;
  }

  // A few seconds of speech in a format the import converts.
  std::filesystem::path speech(const std::string& name) const {
    const auto file = dir / name;
    test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:duration=3", file.string()});
    return file;
  }

  test::TempDir dir;
  test::LogCapture log;
  Config config = test::jobConfig(dir);
  std::shared_ptr<GatedDecoder> gatedDecoder = std::make_shared<GatedDecoder>();
  JobDependencies deps = [this] {
    auto deps = test::jobDependencies();
    deps.audioDecoder = gatedDecoder;
    return deps;
  }();
};

TEST_F(RecordingLaneTest, AFinishedRecordingIsReportedWithItsNotification) {
  struct Case {
    std::string name;
    RecordingEnd end;
    double seconds;
    bool stored;
    std::vector<NotificationKind> notifications;
  };
  const Case cases[] = {
      {"stopped by the user", RecordingEnd::stop, 3, true, {}},
      {"ended by sleep",
       RecordingEnd::sleep,
       3,
       true,
       {NotificationKind::recordingEnded(RecordingEnd::sleep)}},
      {"lost its device",
       RecordingEnd::deviceLost,
       3,
       true,
       {NotificationKind::recordingEnded(RecordingEnd::deviceLost)}},
      {"ended by quitting", RecordingEnd::quit, 3, true, {}},
      {"too short, ended by sleep", RecordingEnd::sleep, 1, false, {}},
  };
  SyncCoordinator coordinator(config, deps);
  for (const auto& c : cases) {
    const auto recording = unfinished(c.seconds);
    const auto report = coordinator.finishRecording(recording, c.end, VideoFinish::keep());
    EXPECT_EQ(report.kind, JobKind::finishRecording) << c.name;
    EXPECT_EQ(report.origin, JobOrigin::user) << c.name;
    EXPECT_EQ(report.outcome, Outcome::success) << c.name;
    EXPECT_EQ(report.problem, std::nullopt) << c.name;
    ASSERT_EQ(report.finished.size(), 1u) << c.name;
    EXPECT_EQ(report.finished.at(recording.id).isStored(), c.stored) << c.name;
    EXPECT_EQ(report.notifications, c.notifications) << c.name;
  }
}

TEST_F(RecordingLaneTest, ARecordingThatCannotBeStoredIsLeftForTheNextLaunch) {
  SyncCoordinator coordinator(config, deps);
  coordinator.beginQuitting(); // a recording can always be finished
  const auto recording = store().begin(RecordingStore::newID(), earlierRun);
  std::filesystem::create_directory(recording.audioPart()); // audio that cannot be read
  writeFile(recording.videoPart(), "movie");

  const auto report = coordinator.finishRecording(recording, RecordingEnd::quit, VideoFinish::keep());

  EXPECT_EQ(report, JobReport::bare(JobKind::finishRecording, JobOrigin::user, Outcome::failure,
                                    JobProblem::failed()));
  EXPECT_TRUE(log.contains(recording.id + ": cannot store the recording ("));
  EXPECT_TRUE(log.contains("); recovered at the next launch"));
  EXPECT_EQ(store().leftovers().recordings, std::vector<ActiveRecording>{recording});
}

TEST_F(RecordingLaneTest, RecoveryFinishesAnEarlierRunsRecordingsAndLeavesThisRunsStagingFolders) {
  const auto leftover = unfinished(3);
  const auto earlierStaging = stagingFolder("plaud-earlier");
  // File-system clocks are coarse: what this run makes is told apart from
  // what came before by more than a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1'200));
  SyncCoordinator coordinator(config, deps);
  const auto beingFilled = stagingFolder("plaud-downloading-now");

  const auto report = coordinator.recoverRecordings();

  EXPECT_EQ(report.outcome, Outcome::success);
  ASSERT_EQ(report.finished.size(), 1u);
  EXPECT_TRUE(report.finished.at(leftover.id).isStored());
  EXPECT_FALSE(std::filesystem::exists(earlierStaging));
  EXPECT_TRUE(std::filesystem::exists(beingFilled));
  EXPECT_TRUE(log.has(leftover.id + ": recovered after a crash"));
}

// The launch's first status may show the archive as the recovery scanned
// it, but never when the recovery or any work begun since changed it.
TEST_F(RecordingLaneTest, TheFirstStatusAfterTheRecoveryShowsWhatTheRecoveryAndLaterWorkChanged) {
  const auto leftover = unfinished(3);
  {
    SyncCoordinator coordinator(config, deps);
    coordinator.recoverRecordings();
    const auto counts = coordinator.snapshot(AppFacts{}).archive;
    EXPECT_EQ(counts.recordings, 1);
    EXPECT_EQ(counts, SyncCoordinator(config, deps).snapshot(AppFacts{}).archive);
  }
  deps.trash = Trash([](const std::filesystem::path& item) { std::filesystem::remove_all(item); });
  SyncCoordinator coordinator(config, deps);
  coordinator.recoverRecordings();
  EXPECT_EQ(coordinator.deleteRecordings({leftover.id}).outcome, Outcome::success);
  EXPECT_EQ(coordinator.snapshot(AppFacts{}).archive.recordings, 0);
}

TEST_F(RecordingLaneTest, RecoveryWhileAJobRunsLeavesEveryStagingFolder) {
  const auto earlierStaging = stagingFolder("plaud-earlier");
  const auto leftover = unfinished(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(1'200));
  SyncCoordinator coordinator(config, deps);
  test::GatedJob gate;
  auto job = runSync(coordinator, gate);

  const auto report = coordinator.recoverRecordings();
  gate.release();
  job.get();

  EXPECT_TRUE(report.finished.at(leftover.id).isStored());
  EXPECT_TRUE(std::filesystem::exists(earlierStaging));
}

TEST_F(RecordingLaneTest, RecoveryIsRefusedWhileQuittingAndReportsAnUnreadableArchive) {
  {
    SyncCoordinator coordinator(config, deps);
    coordinator.beginQuitting();
    EXPECT_EQ(coordinator.recoverRecordings(), JobReport::bare(JobKind::finishRecording, JobOrigin::user,
                                                               Outcome::failure, JobProblem::cancelled()));
    EXPECT_TRUE(log.has("finishRecording not started: quitting"));
  }
  writeFile(archiveRoot(), "a file where the archive should be");
  SyncCoordinator coordinator(config, deps);
  EXPECT_EQ(coordinator.recoverRecordings(), JobReport::bare(JobKind::finishRecording, JobOrigin::user,
                                                             Outcome::failure, JobProblem::failed()));
  EXPECT_TRUE(log.has("cannot recover recordings: readdir failed: Not a directory"));
}

TEST_F(RecordingLaneTest, AnImportReportsEachFileAndItsProgress) {
  gatedDecoder->release();
  const auto mp3 = dir / "talk.mp3";
  test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=3", mp3.string()});
  writeFile(dir / "notes.wav", "minutes of the meeting");
  std::filesystem::create_directories(dir / "folder.wav");
  SyncCoordinator coordinator(config, deps);
  test::StreamRecorder<std::optional<JobProgress>> progress(coordinator.importUpdates());

  const auto report = coordinator.importRecordings({mp3, dir / "notes.wav", dir / "folder.wav"});

  EXPECT_EQ(report.kind, JobKind::importRecordings);
  EXPECT_EQ(report.outcome, Outcome::failure);
  EXPECT_EQ(report.problem, std::nullopt);
  ASSERT_EQ(report.imports.size(), 3u);
  const auto storedID = report.imports[0].storedID();
  ASSERT_TRUE(storedID);
  EXPECT_EQ(report.imports[1], ImportFileResult::refused(ImportRefusal::notAudio));
  EXPECT_EQ(report.imports[2], ImportFileResult::failed());
  EXPECT_EQ(ImportText::result(report), "1 imported, 1 could not be read, 1 could not be imported");
  EXPECT_TRUE(Archive(archiveRoot(), "UTC").scan().recordings.contains(*storedID));
  EXPECT_TRUE(coordinator.recordingsInProgress().empty());

  const auto values = progress.waitFor(5);
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values.front(), std::nullopt);
  EXPECT_EQ(values.back(), std::nullopt);
  for (int i = 0; i < 3; ++i) {
    const auto& step = values[static_cast<std::size_t>(i) + 1];
    ASSERT_TRUE(step);
    EXPECT_EQ(step->kind, JobKind::importRecordings);
    EXPECT_EQ(step->step->phase, JobPhase::importing);
    EXPECT_EQ(step->step->done, i);
    EXPECT_EQ(step->step->total, 3);
    EXPECT_FALSE(step->stopping);
  }
  EXPECT_EQ(values[1]->recordingID(), storedID);
  EXPECT_TRUE(log.has(*values[3]->recordingID() + ": not imported (read failed: Is a directory)"));
  EXPECT_TRUE(log.has("import: 1 of 3 file(s) imported"));
}

TEST_F(RecordingLaneTest, AnEmptyImportRunsToTheEnd) {
  SyncCoordinator coordinator(config, deps);
  EXPECT_EQ(coordinator.importRecordings({}),
            JobReport::bare(JobKind::importRecordings, JobOrigin::user, Outcome::success, std::nullopt));
  EXPECT_TRUE(log.has("import: 0 of 0 file(s) imported"));
}

TEST_F(RecordingLaneTest, AnImportStopsBeforeItsNextFile) {
  struct Case {
    std::string name;
    std::function<void(SyncCoordinator&, std::stop_source&)> stop;
  };
  const Case cases[] = {
      {"cancelled", [](SyncCoordinator& coordinator, std::stop_source&) { coordinator.cancelImport(); }},
      {"given up by its caller", [](SyncCoordinator&, std::stop_source& caller) { caller.request_stop(); }},
      {"the application quits",
       [](SyncCoordinator& coordinator, std::stop_source&) { coordinator.beginQuitting(); }},
  };
  const auto mp3 = dir / "first.mp3";
  test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=3", mp3.string()});
  const auto converted = speech("second.wav");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir archive;
    auto caseConfig = config;
    caseConfig.paths.archive = archive.path();
    auto caseDeps = deps;
    const auto gate = std::make_shared<GatedDecoder>();
    caseDeps.audioDecoder = gate;
    SyncCoordinator coordinator(caseConfig, caseDeps);
    std::stop_source caller;
    auto running = std::async(std::launch::async, [&] {
      return coordinator.importRecordings({mp3, converted, mp3}, caller.get_token());
    });
    gate->waitUntilEntered();
    EXPECT_EQ(coordinator.recordingsInProgress().size(), 1u);
    const auto second = coordinator.importRecordings({mp3});
    EXPECT_EQ(second, JobReport::bare(JobKind::importRecordings, JobOrigin::user, Outcome::failure,
                                      JobProblem::busy(JobKind::importRecordings)));

    c.stop(coordinator, caller);
    gate->release();
    const auto report = running.get();

    EXPECT_EQ(report.outcome, Outcome::failure);
    EXPECT_EQ(report.problem, JobProblem::cancelled());
    ASSERT_EQ(report.imports.size(), 1u);
    EXPECT_TRUE(report.imports[0].storedID());
    EXPECT_EQ(ImportText::result(report), "1 imported; the import was cancelled");
    EXPECT_EQ(Archive(archive.path(), "UTC").scan().recordings.size(), 1u);
    EXPECT_TRUE(Archive(archive.path(), "UTC").stagingFolders().empty());
    EXPECT_TRUE(coordinator.recordingsInProgress().empty());
  }
  EXPECT_TRUE(log.has("import not started: another import is running"));
  EXPECT_TRUE(log.has("cancelling the import"));
  EXPECT_TRUE(log.has("import: 1 of 3 file(s) imported, cancelled"));
}

TEST_F(RecordingLaneTest, AnImportRunsBesideAJobAndIsRefusedWhileQuitting) {
  gatedDecoder->release();
  const auto file = speech("meeting.flac");
  SyncCoordinator coordinator(config, deps);
  test::GatedJob gate;
  auto job = runSync(coordinator, gate);
  const auto report = coordinator.importRecordings({file});
  gate.release();
  job.get();
  EXPECT_EQ(report.outcome, Outcome::success);
  ASSERT_EQ(report.imports.size(), 1u);
  EXPECT_TRUE(report.imports[0].storedID());

  coordinator.beginQuitting();
  EXPECT_EQ(coordinator.importRecordings({file}), JobReport::bare(JobKind::importRecordings, JobOrigin::user,
                                                                  Outcome::failure, JobProblem::cancelled()));
  EXPECT_TRUE(log.has("importRecordings not started: quitting"));
}

TEST_F(RecordingLaneTest, ABeginMakesTheFolderUnlessAVideoLacksSpace) {
  struct Case {
    std::string name;
    RecordingMode mode;
    std::optional<std::uint64_t> freeBytes;
    bool begins;
  };
  const Case cases[] = {
      {"screen with exactly enough", RecordingMode::screen, 5'000'000'000, true},
      {"screen with a byte too few", RecordingMode::screen, 4'999'999'999, false},
      {"window with unknown space", RecordingMode::window, std::nullopt, true},
      {"audio with almost nothing", RecordingMode::audioOnly, 10, true},
  };
  SyncCoordinator coordinator(config, deps);
  for (const auto& c : cases) {
    const auto report = coordinator.beginRecording(c.mode, c.freeBytes);
    EXPECT_EQ(report.kind, JobKind::beginRecording) << c.name;
    if (!c.begins) {
      EXPECT_EQ(report, JobReport::bare(JobKind::beginRecording, JobOrigin::user, Outcome::failure,
                                        JobProblem::notEnoughSpaceForVideo()))
          << c.name;
      continue;
    }
    ASSERT_TRUE(report.recording) << c.name;
    EXPECT_EQ(report.outcome, Outcome::success) << c.name;
    EXPECT_EQ(Archive::readManifest(report.recording->dir).origin, "local") << c.name;
    EXPECT_TRUE(coordinator.recordingsInProgress().contains(report.recording->id)) << c.name;
    EXPECT_TRUE(log.has(report.recording->id + ": mode " + std::string(rawValue(c.mode)))) << c.name;
  }
  EXPECT_TRUE(log.has("screen recording refused: not enough space"));

  coordinator.beginQuitting();
  EXPECT_EQ(coordinator.beginRecording(RecordingMode::window, 1).problem,
            JobProblem::notEnoughSpaceForVideo());
  EXPECT_EQ(coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).problem,
            JobProblem::cancelled());
  EXPECT_TRUE(log.has("beginRecording not started: quitting"));
}

TEST_F(RecordingLaneTest, RecoverySkipsTheRecordingsOfThisRun) {
  const auto earlier = unfinished(3);
  SyncCoordinator coordinator(config, deps);
  const auto begun = coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).recording;
  ASSERT_TRUE(begun);
  writeFile(begun->audioPart(), test::opusOfSamples(3 * 48'000, OggOpus::head(0)));

  const auto recovered = coordinator.recoverRecordings();

  EXPECT_EQ(recovered.finished.size(), 1u);
  EXPECT_TRUE(recovered.finished.contains(earlier.id));
  EXPECT_TRUE(std::filesystem::exists(begun->audioPart()));

  const auto finished = coordinator.finishRecording(*begun, RecordingEnd::stop, VideoFinish::drop());
  EXPECT_TRUE(finished.finished.at(begun->id).isStored());
  EXPECT_TRUE(coordinator.recordingsInProgress().empty());
}

TEST_F(RecordingLaneTest, ABeginThatFailsIsReportedAndNotInProgress) {
  writeFile(archiveRoot(), "a file where the archive should be");
  SyncCoordinator coordinator(config, deps);
  const auto report = coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt);
  EXPECT_EQ(report, JobReport::bare(JobKind::beginRecording, JobOrigin::user, Outcome::failure,
                                    JobProblem::failed()));
  EXPECT_TRUE(coordinator.recordingsInProgress().empty());
  EXPECT_TRUE(log.contains("cannot begin a recording: "));
  EXPECT_TRUE(coordinator.archiveFreeBytes());
}

TEST(JobErrorCodeTest, NamesTheErrorByItsTextOrItsType) {
  const auto code = [](auto error) { return jobErrorCode(std::make_exception_ptr(error)); };
  EXPECT_EQ(code(FileSystemError("open", ENOENT)), "open failed: No such file or directory");
  EXPECT_EQ(code(ArchiveError::fileSystem("stat", EACCES)), "stat failed: Permission denied");
  EXPECT_EQ(code(AudioDecodeError::unreadable("read: end of file")), "audio decoder: read: end of file");
  EXPECT_EQ(code(AudioEncodeError::encoder("bad rate")), "AudioEncodeError");
  EXPECT_EQ(code(std::runtime_error("secret detail")), "std::runtime_error");
}

} // namespace
} // namespace velmora
