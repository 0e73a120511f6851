/*
 * Checks how the application decides to quit and what it finishes first: it terminates at once
 * when nothing is under way, and otherwise answers "later" and calls the terminate callback when
 * the recording is saved or the job has ended or run into the limit. Sleep and shutdown announced
 * by the login manager go through the same recorder. The callback merely counts, so the tests can
 * see both a missing termination and a second one. Fakes hold the recorder's stops or occupy the
 * job slot so that the time in between can be observed.
 */
#include "app/shell/AppDelegate.h"

#include "Eventually.h"
#include "FakeLoginManager.h"
#include "FakeRecorder.h"
#include "SlotJob.h"

#include "core/archive/Archive.h"
#include "core/jobs/JobsTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <future>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// A WAV file of silence, long enough that its import runs for a good while;
// sparse, so it costs no time to make.
std::filesystem::path longSilence(const std::filesystem::path& file) {
  constexpr std::uint32_t rate = 16'000;
  // 16'000 * 2 * 7'200 is 230,400,000 bytes, which fits the 32 bits the WAV format has for a size.
  constexpr std::uint32_t dataBytes = rate * 2 * 60 * 120; // two hours of 16-bit mono
  // The four underscores keep the place of the RIFF size, which is written over them further down.
  std::string header = "RIFF____WAVEfmt ";
  // Appends the value's raw bytes, so the type passed in sets the field's width. WAV fields are
  // little-endian; the bytes come out right on a little-endian machine.
  const auto put = [&header](auto value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    header.append(bytes, sizeof value);
  };
  // The format chunk in its fixed order: its length of 16, PCM, one channel, the sample rate,
  // bytes per second, bytes per frame and bits per sample.
  put(std::uint32_t{16});
  put(std::uint16_t{1});
  put(std::uint16_t{1});
  put(rate);
  put(std::uint32_t{rate * 2});
  put(std::uint16_t{2});
  put(std::uint16_t{16});
  header += "data";
  put(dataBytes);
  // The RIFF size leaves out the first 8 bytes. The header has 44, so 36 are added to the data:
  // 230,400,036.
  const std::uint32_t riff = dataBytes + 36;
  std::memcpy(header.data() + 4, &riff, 4);
  test::writeFile(file, header);
  // Growing the file fills it with zeros, which are silence in 16-bit PCM, without writing them.
  std::filesystem::resize_file(file, header.size() + dataBytes);
  return file;
}

struct AppDelegateTest : testing::Test {
  test::TempDir folder;
  int terminations = 0;
  test::FakeRecorder* recorder = nullptr;

  // Returns once the controller has started. The default limit of 60 s is longer than the tests
  // wait for a termination, so a test that keeps it cannot pass merely because the limit ran out.
  std::unique_ptr<AppDelegate> delegate(Environment more = {},
                                        std::chrono::milliseconds windDownLimit = 60s) {
    more.emplace("HOME", folder.path().string());
    more.emplace("VELMORA_HOME", (folder / "home").string());
    more.emplace("XDG_CONFIG_HOME", (folder / "config").string());
    more.emplace("VELMORA_API_BASE", "http://127.0.0.1:9");
    AppComposition::Dependencies dependencies{
        std::move(more),
        {[](const std::filesystem::path&) { return std::optional<double>(1.0); }, folder / "velmora"},
        [this](SyncCoordinator*, AppRecorder::Notify) {
          auto made = std::make_unique<test::FakeRecorder>();
          // Points into the delegate made last and is valid as long as that one lives. The loops
          // make a new delegate in each round and use the pointer within it.
          recorder = made.get();
          return made;
        }};
    auto made = std::make_unique<AppDelegate>(
        std::move(dependencies), [this] { ++terminations; }, windDownLimit);
    QSignalSpy started(&made->app().controller(), &AppController::started);
    EXPECT_TRUE(started.wait(5000));
    return made;
  }

  // Whether the coordinator refuses jobs as it does once the application quits.
  static bool quitting(SyncCoordinator& coordinator) {
    // Asks for a real job as a probe: a coordinator that is winding down reports it as cancelled.
    const auto report = coordinator.renderTranscripts(JobOrigin::user);
    return report.problem == JobProblem::cancelled();
  }
};

TEST_F(AppDelegateTest, WithNothingUnderWayTheApplicationQuitsAtOnce) {
  struct Case {
    std::string name;
    std::optional<std::string> settings;
    RecordingSession::State recording;
  };
  // The second row sets the recorder to recording on purpose: without a coordinator that state
  // must not hold up the quit.
  const Case cases[] = {
      {"no recording, no job", std::nullopt, RecordingSession::State::idle()},
      {"settings unreadable, so nothing can be under way", "{ not json",
       RecordingSession::State::recording()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    terminations = 0;
    std::filesystem::remove_all(folder / "home");
    std::filesystem::create_directories(folder / "home");
    if (c.settings) test::writeFile(folder / "home" / "settings.json", *c.settings);
    auto app = delegate();
    recorder->setState(c.recording);

    EXPECT_EQ(app->requestQuit(), AppDelegate::QuitAnswer::now);
    // The callback has already run when the answer is "now", so there is nothing to wait for.
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(recorder->stops.empty());
    // Null in the row with unreadable settings. With a coordinator, an immediate quit leaves it
    // still accepting jobs.
    if (auto* coordinator = app->app().session().coordinator()) {
      EXPECT_FALSE(quitting(*coordinator));
    }
  }
}

TEST_F(AppDelegateTest, ARecordingIsSavedBeforeTheQuitAndASecondRequestStartsNothing) {
  struct Case {
    std::string name;
    RecordingSession::State state;
  };
  // A recording already being finished is asked to stop as well, and the quit waits for it like
  // the others.
  const Case cases[] = {
      {"recording", RecordingSession::State::recording()},
      {"paused", RecordingSession::State::paused()},
      {"being finished", RecordingSession::State::finishing(RecordingEnd::stop)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    terminations = 0;
    auto app = delegate();
    // The stops stay open until finishStops(), which makes the time between request and saved
    // recording visible.
    recorder->holdStops = true;
    recorder->setState(c.state);

    EXPECT_EQ(app->requestQuit(), AppDelegate::QuitAnswer::later);
    EXPECT_EQ(recorder->stops, std::vector{RecordingEnd::quit});
    // New jobs are refused from the request on, not from the moment the recording is saved.
    EXPECT_TRUE(quitting(*app->app().session().coordinator()));
    // The save is waited for without a limit.
    QTest::qWait(200);
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(app->requestQuit(), AppDelegate::QuitAnswer::later);
    EXPECT_EQ(recorder->stops.size(), 1u);

    recorder->finishStops();
    ASSERT_TRUE(test::eventually([&] { return terminations == 1; }, 5000ms))
        << ::testing::PrintToString(terminations);
    EXPECT_TRUE(app->replied());
  }
}

TEST_F(AppDelegateTest, ARunningJobIsCancelledAndWaitedForAtMostTheLimit) {
  struct Case {
    std::string name;
    test::SlotJob::Ends ends;
    std::chrono::milliseconds limit;
  };
  // The first row cannot be answered by its limit: 60 s is beyond the 20 s the test waits. In the
  // second the job never ends by itself, so the 300 ms must bring the answer.
  const Case cases[] = {
      // The limit is far away: only the job's end can answer.
      {"a job that ends when cancelled", test::SlotJob::Ends::whenCancelled, 60s},
      {"a job that ignores its cancellation", test::SlotJob::Ends::whenTold, 300ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    terminations = 0;
    auto app = delegate({}, c.limit);
    test::SlotJob job(app->app().session(), JobKind::sync, c.ends);

    EXPECT_EQ(app->requestQuit(), AppDelegate::QuitAnswer::later);
    EXPECT_EQ(app->requestQuit(), AppDelegate::QuitAnswer::later);
    ASSERT_TRUE(test::eventually([&] { return terminations == 1; }, 20000ms))
        << ::testing::PrintToString(terminations);
    // The job's own caller learns of its end a moment after the coordinator.
    if (c.ends == test::SlotJob::Ends::whenCancelled)
      EXPECT_TRUE(test::eventually([&] { return !job.running(); }));
    else
      EXPECT_TRUE(job.running());
    EXPECT_TRUE(recorder->stops.empty());
    // In the second row the job ends after the limit has already answered; that late end must not
    // terminate a second time.
    job.end();
    QTest::qWait(100);
    EXPECT_EQ(terminations, 1);
  }
}

TEST_F(AppDelegateTest, AnImportRunningAloneEndsCleanlyBeforeTheQuit) {
  auto app = delegate();
  auto& session = app->app().session();
  const auto file = longSilence(folder / "long.wav");
  // The import blocks its caller, so it runs on its own thread while this one keeps the event loop
  // going. The future is destroyed before the delegate and waits for the thread, so the
  // coordinator outlives the import even if an assertion fails.
  auto import = std::async(std::launch::async, [coordinator = session.coordinator(), file] {
    return coordinator->importRecordings({file});
  });
  // The quit has to meet an import that is really running, otherwise there would be nothing to
  // wait for.
  ASSERT_TRUE(test::eventually([&] { return session.isImporting(); }, 10000ms));

  EXPECT_EQ(app->requestQuit(), AppDelegate::QuitAnswer::later);
  // The limit is a minute away: the answer comes when the import has ended.
  ASSERT_TRUE(test::eventually([&] { return terminations == 1; }, 30000ms))
      << ::testing::PrintToString(terminations);
  EXPECT_FALSE(session.isImporting());
  const auto report = import.get();
  EXPECT_EQ(report.problem, JobProblem::cancelled());
  const Archive archive(session.config()->paths.archive, "UTC");
  // A cancelled import leaves neither a half-made staging folder nor a recording.
  EXPECT_TRUE(archive.stagingFolders().empty());
  EXPECT_TRUE(archive.scan().recordings.empty());
}

TEST_F(AppDelegateTest, SleepIsDelayedUntilARunningRecordingIsSavedAndTheDelayIsTakenAgainAfterWaking) {
  // Declared before the delegate, so it is there when the delegate asks for its lock and is
  // destroyed after it.
  test::FakeLoginManager logind;
  auto app = delegate();
  app->applicationDidFinishLaunching();
  ASSERT_TRUE(test::eventually([&] { return logind.locksHeld() == 1; }, 5000ms))
      << ::testing::PrintToString(logind.locksHeld());
  EXPECT_EQ(logind.locksGranted(), std::vector<QString>{"sleep delay"});

  recorder->holdStops = true;
  recorder->setActive(true);
  logind.prepareForSleep(true);
  ASSERT_TRUE(test::eventually([&] { return recorder->stops == std::vector{RecordingEnd::sleep}; }, 5000ms))
      << ::testing::PrintToString(recorder->stops);
  // Time for a lock released too early to show: it must be held as long as the recording is not
  // saved.
  QTest::qWait(100);
  EXPECT_EQ(logind.locksHeld(), 1);
  recorder->finishStops();
  ASSERT_TRUE(test::eventually([&] { return logind.locksHeld() == 0; }, 5000ms))
      << ::testing::PrintToString(logind.locksHeld());

  logind.prepareForSleep(false);
  ASSERT_TRUE(test::eventually([&] { return logind.locksHeld() == 1; }, 5000ms))
      << ::testing::PrintToString(logind.locksHeld());
  // Counts grants over the whole test: one at launch and one after waking.
  EXPECT_EQ(logind.locksGranted().size(), 2u);

  // Without a recording the stop changes nothing and sleep may come at once.
  logind.prepareForSleep(true);
  ASSERT_TRUE(test::eventually([&] { return logind.locksHeld() == 0; }, 5000ms))
      << ::testing::PrintToString(logind.locksHeld());
  EXPECT_EQ(terminations, 0);
}

TEST_F(AppDelegateTest, TheMachineShuttingDownQuitsThroughTheSameWindDown) {
  test::FakeLoginManager logind;
  auto app = delegate();
  app->applicationDidFinishLaunching();
  recorder->setActive(true);
  // The stops are not held here, so the quit runs through by itself. The recorded reason must be
  // quit, not sleep.
  logind.prepareForShutdown(true);
  ASSERT_TRUE(test::eventually([&] { return terminations == 1; }, 5000ms))
      << ::testing::PrintToString(terminations);
  EXPECT_EQ(recorder->stops, std::vector{RecordingEnd::quit});
}

TEST_F(AppDelegateTest, AReopenBeforeTheWindowsCanOpenOpensTheMainWindowOnceTheyCan) {
  auto app = delegate();
  app->reopen();
  std::vector<std::string> opened;
  // Setting the action carries out the remembered request at once and a single time; the later
  // reopen goes straight to the action.
  app->app().mainWindow().setOpenWindowAction(
      [&opened](const std::string& identifier) { opened.push_back(identifier); });
  EXPECT_EQ(opened, std::vector<std::string>{"main"});
  app->reopen();
  EXPECT_EQ(opened, (std::vector<std::string>{"main", "main"}));
}

} // namespace
} // namespace velmora
