/*
 * Runs syncs through a SyncCoordinator against a fake cloud of three recordings and checks the
 * returned report, the archive on disk, the saved last run and the log. The fixture holds audio
 * downloads until a test lets them go, so a stop, a cancellation or a second job falls at a known
 * point of a run. Tokens, config and dependencies must be set up before the coordinator's first
 * use, which builds it from them. The last tests need no coordinator: they pass finished results
 * to SyncJob::report and reload speaker names through SyncConfig.
 */
#include "core/jobs/SyncJob.h"
#include "core/jobs/SyncCoordinator.h"

#include "JobsTestSupport.h"
#include "core/archive/Archive.h"
#include "core/plaud/TokenStore.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/StateStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <future>
#include <thread>

namespace velmora {
namespace {

using test::FakePlaudService;
using test::LogCapture;
using test::StreamRecorder;
using test::TempDir;

// Members are built in the order declared, and config needs dir and plaud. coordinator_ stands
// last so that it is destroyed first, while the service, the transport and the log are still
// alive.
class SyncJobTest : public testing::Test {
protected:
  // Serves rec-1 to rec-3, dated 2024-05-01 to 2024-05-03, each with 4096 equal bytes of its own:
  // 'b' for index 1, 'c' for 2, 'd' for 3.
  SyncJobTest() {
    std::vector<FakePlaudService::Recording> recordings;
    for (int index = 1; index <= 3; ++index) {
      const auto id = "rec-" + std::to_string(index);
      FakePlaudService::Recording recording{id};
      recording.startAt = "2024-05-0" + std::to_string(index) + "T10:00:00Z";
      recording.presignedURL = plaud.audioLink(id + ".mp3");
      recordings.push_back(recording);
      plaud.setAudio(id + ".mp3", {std::string(4096, static_cast<char>('a' + index)), {}});
    }
    plaud.setRecordings(recordings);
    // From here on downloads go through the holding transport, so a test that expects them to
    // finish must call audio->letGo().
    deps.storage = audio;
  }

  // The fake service is given the pair access-1 and refresh-1 whatever the arguments say; those go
  // only to the token file. Another pair therefore gives stored tokens that the service refuses,
  // which is how the expired-session test gets its state.
  void signIn(const std::string& access = "access-1", const std::string& refresh = "refresh-1") {
    plaud.startSession("access-1", "refresh-1");
    TokenStore(config.paths.tokens()).save(TokenSet{access, refresh, "bearer", nowMilliseconds()});
  }
  static std::int64_t nowMilliseconds() { return WallClock::system().now().seconds() * 1000; }

  // Scans the disk afresh, so it counts what the sync placed there and not what the coordinator
  // may hold in memory.
  std::size_t archived() { return Archive(config.paths.archive, "UTC").scan().recordings.size(); }
  std::optional<RunSummary> lastRun() { return StateStore(config.paths.state()).load().lastRun; }

  // Built on first use, so a test can still change config and deps before that. Nothing guards the
  // creation: when startSync makes the first call on its own thread, the test must wait for a sign
  // of the running sync, such as audio->waitUntilHeld(), before calling this itself.
  SyncCoordinator& coordinator() {
    if (!coordinator_) coordinator_.emplace(config, deps);
    return *coordinator_;
  }
  // Uses a second thread because sync() returns only when the job has ended, and the test has to
  // act in the middle of it. The future's destructor waits for that thread, so a held download
  // must be let go or cancelled before the test leaves.
  std::future<JobReport> startSync(SyncScope scope, JobOrigin origin) {
    return std::async(std::launch::async,
                      [this, scope, origin] { return coordinator().sync(scope, origin); });
  }

  TempDir dir;
  FakePlaudService plaud;
  LogCapture log;
  Config config = test::jobConfig(dir, &plaud);
  std::shared_ptr<test::HeldTransport> audio = std::make_shared<test::HeldTransport>(
      test::loopbackTransport(), [](const HTTPRequest&, bool download) { return download; });
  JobDependencies deps = test::jobDependencies();

private:
  std::optional<SyncCoordinator> coordinator_;
};

TEST_F(SyncJobTest, ABackgroundSyncDownloadsTheCloudAndReportsTheRun) {
  signIn();
  audio->letGo();
  // Recording starts before the sync, since the downloading phase is over once sync() returns; the
  // check at the end looks for it among the values seen.
  StreamRecorder<std::optional<JobProgress>> progress(coordinator().progressUpdates());

  EXPECT_EQ(coordinator().sync(SyncScope::changed, JobOrigin::background),
            JobReport::bare(JobKind::sync, JobOrigin::background, Outcome::success, std::nullopt));
  EXPECT_EQ(archived(), 3u);
  ASSERT_TRUE(lastRun());
  EXPECT_EQ(lastRun()->exitCode, 0);
  EXPECT_TRUE(log.has("sync started (full: false, dry run: false)"));
  EXPECT_TRUE(progress.waitUntil([](const auto& value) {
    return value && value->kind == JobKind::sync && value->phase() == JobPhase::downloading;
  })) << "the pass reports through the job's control";
}

// A kill in the middle of writing state.json, the settings, a key or the
// record of a summary written leaves its temporary file beside it; the next
// sync clears those written before it began, and leaves one that a write of
// this moment may still be using.
TEST_F(SyncJobTest, ASyncClearsTheTemporaryFilesThatKilledWritesLeftInTheSupportFolder) {
  signIn();
  audio->letGo();
  const auto support = config.paths.appSupport;
  const auto summaries = config.paths.writtenSummaries();
  std::filesystem::create_directories(summaries);
  // Sets both file times relative to now: -3600 is an hour before the sync, 3600 an hour after. A
  // failed ASSERT_EQ returns from the lambda alone and does not end the test.
  const auto writtenAt = [&](const std::filesystem::path& file, std::int64_t secondsFromNow) {
    test::writeFile(file, "{");
    const auto when = WallClock::system().now().seconds() + secondsFromNow;
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  writtenAt(support / ".state.json.tmp-d04fe64b", -3600);
  writtenAt(support / ".settings.json.tmp-0badf00d", -3600);
  // A time in the future stands for a write made after the sync began, without racing a real one.
  writtenAt(support / ".state.json.tmp-12345678", 3600);
  writtenAt(summaries / ".8a2e4262.tmp-b1fce7e4", -3600);
  // This file is older than the sync, so age does not protect it; it stays for its name, which has
  // neither the leading dot nor the hex ending of the others.
  test::writeFile(support / "notes.tmp-kept", "not a temporary file of ours");

  EXPECT_EQ(coordinator().sync(SyncScope::changed, JobOrigin::user).outcome, Outcome::success);
  EXPECT_FALSE(std::filesystem::exists(support / ".state.json.tmp-d04fe64b"));
  EXPECT_FALSE(std::filesystem::exists(support / ".settings.json.tmp-0badf00d"));
  EXPECT_FALSE(std::filesystem::exists(summaries / ".8a2e4262.tmp-b1fce7e4"));
  EXPECT_TRUE(std::filesystem::exists(support / ".state.json.tmp-12345678"));
  EXPECT_TRUE(std::filesystem::exists(support / "notes.tmp-kept"));
}

// A recording a killed sync left complete in its staging folder is placed
// under its title, where folders follow titles, as the pull would have.
TEST_F(SyncJobTest, ARecordingAKilledRunLeftStagedIsPlacedUnderItsTitle) {
  signIn();
  audio->letGo();
  // 1'740'823'200'000 ms is 2025-03-01 10:00 UTC, which gives both the folder 2025/03 and the
  // prefix 2025-03-01_1000 expected below.
  auto manifest = Manifest::forNewRecording(
      "pulled-1", "Talk", Timestamp::fromMilliseconds(1'740'823'200'000), 1'000, WallClock::system().now());
  manifest.setTitle("Weekly sync", WallClock::system().now());
  // The fake cloud does not list pulled-1, so the sync can get this recording only from the
  // staging folder.
  Archive::writeManifest(manifest, config.paths.archive / "2025/03/.pulled-1.new");
  config.settings.processing.renameFolders = true;

  EXPECT_EQ(coordinator().sync(SyncScope::changed, JobOrigin::user).outcome, Outcome::success);
  EXPECT_EQ(Archive(config.paths.archive, "UTC").scan().recordings.at("pulled-1").dir.filename(),
            "2025-03-01_1000 Weekly sync");
}

// A retitle killed after its manifest, before the folder's rename, is
// finished by the next sync, also where no refinement runs to name folders.
TEST_F(SyncJobTest, AFolderLeftBehindItsTitleByAKilledRetitleIsRenamed) {
  signIn();
  audio->letGo();
  const Archive archive(config.paths.archive, "UTC");
  auto manifest = Manifest::forNewRecording("local-1", "Talk", Timestamp::fromMilliseconds(1'740'823'200'000),
                                            1'000, WallClock::system().now());
  // The cloud does not list local-1 either, so a download cannot be what renames its folder.
  manifest.origin = std::string(Manifest::localOrigin);
  ASSERT_TRUE(manifest.setTitle("Weekly sync", WallClock::system().now()));
  // The folder is named after the title of this moment, Weekly sync. The manifest written into it
  // afterwards says Road map, so name and title disagree as they would after a kill between the
  // two steps.
  const auto folder = archive.createFolder(manifest);
  ASSERT_TRUE(manifest.setTitle("Road map", WallClock::system().now()));
  Archive::writeManifest(manifest, folder);
  config.settings.processing.enabled = false;

  EXPECT_EQ(coordinator().sync(SyncScope::changed, JobOrigin::user).outcome, Outcome::success);
  const auto synced = archive.scan().recordings.at("local-1");
  EXPECT_EQ(synced.dir.filename(), "2025-03-01_1000 Road map");
  // The suffix kept in the manifest has to follow the rename too; the folder's name alone would
  // not show a record left behind.
  EXPECT_EQ(synced.manifest.recordedFolderSuffix(), "Road map");
}

// The scope decides the kind of job: full is reported and logged as fullCheck, changed as sync.
// Comparing with a bare report also proves that no notification came along.
TEST_F(SyncJobTest, AFullCheckByTheUserChecksEverythingAndPostsNothing) {
  signIn();
  audio->letGo();
  const auto report = coordinator().sync(SyncScope::full, JobOrigin::user);
  EXPECT_EQ(report, JobReport::bare(JobKind::fullCheck, JobOrigin::user, Outcome::success, std::nullopt));
  EXPECT_TRUE(log.has("sync started (full: true, dry run: false)"));
  EXPECT_TRUE(log.has("job started: fullCheck (user)"));
}

// The service refuses the stored pair, so both runs end as notAuthenticated. Only the origin
// differs between the calls, and it alone decides whether the report carries the notice.
TEST_F(SyncJobTest, AnExpiredSessionIsPostedOnlyForABackgroundSync) {
  signIn("access-old", "refresh-old");
  const auto byUser = coordinator().sync(SyncScope::changed, JobOrigin::user);
  EXPECT_EQ(byUser.outcome, Outcome::notAuthenticated);
  EXPECT_TRUE(byUser.notifications.empty());

  const auto scheduled = coordinator().sync(SyncScope::changed, JobOrigin::background);
  EXPECT_EQ(scheduled.outcome, Outcome::notAuthenticated);
  EXPECT_EQ(scheduled.problem, std::nullopt);
  EXPECT_EQ(scheduled.notifications, std::vector{NotificationKind::sessionExpired()});
}

// The stop arrives while the first download is held. Once let go, that recording is finished and
// archived and the other two are left, hence 1 of 3.
TEST_F(SyncJobTest, AStopLetsTheRecordingInHandFinishAndLeavesTheRestForTheNextRun) {
  signIn();
  StreamRecorder<std::optional<JobProgress>> progress(coordinator().progressUpdates());
  auto sync = startSync(SyncScope::changed, JobOrigin::user);
  audio->waitUntilHeld();

  // A stop names the kind it is meant for and is refused while another kind runs, so one meant for
  // a full check cannot end this sync.
  EXPECT_FALSE(coordinator().requestStop(JobKind::fullCheck));
  EXPECT_TRUE(coordinator().requestStop(JobKind::sync));
  audio->letGo();
  const auto report = sync.get();

  EXPECT_EQ(report.problem, std::nullopt) << "a stop is not a cancellation";
  EXPECT_EQ(archived(), 1u);
  EXPECT_TRUE(lastRun()) << "a stopped run is still recorded";
  EXPECT_TRUE(log.has("stop requested; the remaining recordings wait for the next run"));
  EXPECT_TRUE(progress.waitUntil([](const auto& value) { return value && value->stopping; }));
}

TEST_F(SyncJobTest, ACancelledSyncEndsInACancelledReportAndRecordsNoRun) {
  signIn();
  auto sync = startSync(SyncScope::changed, JobOrigin::background);
  audio->waitUntilHeld();
  // Nothing calls letGo() here, so the cancellation itself has to end the held download for get()
  // to return.
  coordinator().cancel();

  EXPECT_EQ(sync.get(),
            JobReport::bare(JobKind::sync, JobOrigin::background, Outcome::failure, JobProblem::cancelled()));
  EXPECT_FALSE(lastRun());
  EXPECT_TRUE(log.has("sync cancelled; last_run not written"));
}

TEST_F(SyncJobTest, QuittingDuringASyncCancelsItAndRefusesTheNext) {
  signIn();
  auto sync = startSync(SyncScope::changed, JobOrigin::background);
  audio->waitUntilHeld();

  // After beginQuitting() the running job is cancelled and waited for; true means it ended within
  // the given patience. A sync asked for later gets the same cancelled report without taking the
  // job slot.
  coordinator().beginQuitting();
  EXPECT_TRUE(coordinator().cancelAndWait(test::patience));
  EXPECT_EQ(sync.get().problem, JobProblem::cancelled());
  EXPECT_EQ(coordinator().sync(SyncScope::changed, JobOrigin::background),
            JobReport::bare(JobKind::sync, JobOrigin::background, Outcome::failure, JobProblem::cancelled()));
  EXPECT_EQ(coordinator().running(), std::nullopt);
}

TEST_F(SyncJobTest, ASecondJobDuringASyncIsRefusedAndTheSyncGoesOn) {
  signIn();
  auto sync = startSync(SyncScope::changed, JobOrigin::background);
  audio->waitUntilHeld();

  // Two refusals share Outcome::locked: a job of this process gives busy with the kind that is
  // running, a lock held by another process gives locked(). The report names the kind and origin
  // of the refused job, not of the running one.
  EXPECT_EQ(
      coordinator().sync(SyncScope::full, JobOrigin::user),
      JobReport::bare(JobKind::fullCheck, JobOrigin::user, Outcome::locked, JobProblem::busy(JobKind::sync)));
  EXPECT_EQ(coordinator().logout().problem, JobProblem::busy(JobKind::sync));
  audio->letGo();
  EXPECT_EQ(sync.get().outcome, Outcome::success);
  EXPECT_EQ(archived(), 3u);
  EXPECT_TRUE(std::filesystem::exists(config.paths.tokens())) << "the refused logout did not run";
}

// A refresh in flight when its sync is cancelled ends within the job, before
// the slot and "sync.lock" are free: a logout that follows deletes the
// tokens for good.
TEST_F(SyncJobTest, ARefreshEndsWithItsCancelledSyncAndALogoutAfterItHolds) {
  plaud.startSession("access-1", "refresh-1");
  // The tokens are those of signIn() but 13 hours old, 46'800'000 ms, and this age makes the sync
  // refresh them although the service still knows access-1.
  const auto halfADayAgo = nowMilliseconds() - 13 * 3'600'000;
  TokenStore(config.paths.tokens()).save(TokenSet{"access-1", "refresh-1", "bearer", halfADayAgo});
  plaud.queueTokens("access-2", "refresh-2");
  const auto tokenDelay = std::chrono::milliseconds(300);
  plaud.setTokenDelay(tokenDelay);
  auto sync = startSync(SyncScope::changed, JobOrigin::user);
  const auto refreshPath = "/oauth/third-party/access-token/refresh";
  // Polls every 5 ms until the refresh request is seen, so the cancellation falls within the 300
  // ms by which the service delays its answer. The deadline only keeps the loop from running
  // forever; without a refresh the stored token would still be refresh-1 and the check below would
  // fail.
  for (const auto deadline = std::chrono::steady_clock::now() + test::patience;
       plaud.requests("POST", refreshPath).empty() && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  coordinator().cancel();

  EXPECT_EQ(sync.get().problem, JobProblem::cancelled());
  EXPECT_EQ(TokenStore(config.paths.tokens()).load().value_or(TokenSet{}).refreshToken, "refresh-2")
      << "the refresh ended and saved its tokens before the job did";
  EXPECT_EQ(coordinator().logout().outcome, Outcome::success);
  // Waits 600 ms, twice the delay of the answer: a refresh that had outlived its job would have
  // written the token file again by then.
  std::this_thread::sleep_for(2 * tokenDelay);
  EXPECT_FALSE(std::filesystem::exists(config.paths.tokens()));
}

TEST_F(SyncJobTest, ASyncWhileAnotherProcessHoldsTheLockTouchesNothing) {
  signIn();
  // The holder is a separate process because a job of this one would be refused as busy instead.
  // That no request was sent and no run recorded shows the lock is tried before any work.
  test::LockHolderProcess holder(config.paths.syncLock());
  ASSERT_TRUE(holder.holds());

  EXPECT_EQ(coordinator().sync(SyncScope::changed, JobOrigin::background),
            JobReport::bare(JobKind::sync, JobOrigin::background, Outcome::locked, JobProblem::locked()));
  EXPECT_TRUE(plaud.requests().empty());
  EXPECT_FALSE(lastRun());
}

TEST_F(SyncJobTest, TranscriptsAreRenderedAgainFirstAndAFailureThereDoesNotStopTheSync) {
  std::vector<std::string> zones;
  // The hook checks its own place in the order, since the log may not have a start line yet, and
  // then throws. The sync has to log that error under transcribe and carry on.
  deps.applySpeakerNames = [&](const Config& given, const std::string& timeZone, std::stop_token) {
    EXPECT_EQ(given.paths, config.paths);
    EXPECT_TRUE(log.starting("sync started").empty()) << "rendered before the run starts";
    zones.push_back(timeZone);
    throw std::runtime_error("archive cannot be scanned");
  };
  // There is no signIn() in this test. Having no tokens counts as success, unlike tokens the
  // service refuses, which end as notAuthenticated.
  EXPECT_EQ(coordinator().sync(SyncScope::changed, JobOrigin::user).outcome, Outcome::success)
      << "not connected: nothing to do";
  EXPECT_EQ(zones, std::vector<std::string>{"UTC"});
  const auto failed = log.starting("cannot render the transcripts again: ");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].category, LogCategory::transcribe);
  EXPECT_EQ(failed[0].level, LogLevel::error);
  EXPECT_TRUE(log.has("Plaud is not connected; nothing to download"));
}

// The report of a run, with and without names read again.

SyncRunResult runResult(Outcome outcome, bool cancelled, std::vector<NotificationKind> notifications = {}) {
  SyncRunResult result;
  result.outcome = outcome;
  result.cancelled = cancelled;
  result.notifications = std::move(notifications);
  return result;
}

// Builds the state a run ends with. Names given go into the config and set reloaded, even if the
// map is empty; nullopt leaves the config as it is and reloaded false.
SyncConfig::State shared(const TempDir& dir, std::optional<std::map<std::string, std::string>> reloaded) {
  auto config = test::jobConfig(dir);
  if (reloaded) config.settings.transcription.speakerNames = *reloaded;
  return {config, reloaded.has_value()};
}

// Each row compares the whole report, so a field that should have been dropped fails it too. The
// cancelled flag outranks the outcome: success with cancelled set becomes failure with the
// cancelled problem, without notices or model facts, while names read again stay.
TEST(SyncJobReportTest, FollowsTheRunsEnding) {
  TempDir dir;
  const auto expired = std::vector{NotificationKind::sessionExpired()};
  const std::map<std::string, std::string> names{{"spk-1", "Ann"}};
  const auto withNames = [&](JobReport report) {
    report.speakerNames = names;
    return report;
  };
  const auto withNotices = [&](JobReport report) {
    report.notifications = expired;
    return report;
  };
  // The passes' model servers and speech-model loads.
  const auto withModelFacts = [](SyncRunResult result) {
    // runResult() sets neither pass, so emplace() has to create each one before a fact can be
    // stored in it.
    result.refine.emplace().modelServers = {{ModelProvider::local, false}};
    result.transcription.emplace().speechModelLoads = false;
    return result;
  };
  const auto reportingModelFacts = [](JobReport report) {
    report.modelServers = {{ModelProvider::local, false}};
    report.speechModelLoads = false;
    return report;
  };
  struct Case {
    const char* name;
    JobOrigin origin;
    SyncRunResult result;
    std::optional<std::map<std::string, std::string>> reloaded;
    JobReport expected;
  };
  const Case cases[] = {
      {"background run keeps its notices", JobOrigin::background,
       runResult(Outcome::notAuthenticated, false, expired), std::nullopt,
       withNotices(
           JobReport::bare(JobKind::sync, JobOrigin::background, Outcome::notAuthenticated, std::nullopt))},
      {"user run posts nothing", JobOrigin::user, runResult(Outcome::partialSync, false, expired),
       std::nullopt, JobReport::bare(JobKind::sync, JobOrigin::user, Outcome::partialSync, std::nullopt)},
      {"names read again", JobOrigin::user, runResult(Outcome::success, false), names,
       withNames(JobReport::bare(JobKind::sync, JobOrigin::user, Outcome::success, std::nullopt))},
      {"cancelled run", JobOrigin::background, runResult(Outcome::success, true, expired), std::nullopt,
       JobReport::bare(JobKind::sync, JobOrigin::background, Outcome::failure, JobProblem::cancelled())},
      {"model facts of the passes", JobOrigin::user, withModelFacts(runResult(Outcome::success, false)),
       std::nullopt,
       reportingModelFacts(JobReport::bare(JobKind::sync, JobOrigin::user, Outcome::success, std::nullopt))},
      {"cancelled run drops the model facts", JobOrigin::user,
       withModelFacts(runResult(Outcome::success, true)), std::nullopt,
       JobReport::bare(JobKind::sync, JobOrigin::user, Outcome::failure, JobProblem::cancelled())},
      // The settings file already holds these names: a cancelled run that
      // dropped them would leave the old names in memory to be written back.
      {"cancelled run keeps the names read again", JobOrigin::background, runResult(Outcome::success, true),
       names,
       withNames(
           JobReport::bare(JobKind::sync, JobOrigin::background, Outcome::failure, JobProblem::cancelled()))},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(
        SyncJob::report(JobKind::sync, testCase.origin, testCase.result, shared(dir, testCase.reloaded)),
        testCase.expected)
        << testCase.name;
}

class SyncConfigTest : public testing::Test {
protected:
  TempDir dir;
  LogCapture log;
  Config config = test::jobConfig(dir);
  SyncConfig shared{config};
};

TEST_F(SyncConfigTest, TakesOnlyTheSpeakerNamesOfTheSettingsFile) {
  auto settings = config.settings;
  settings.transcription.speakerNames = {{"spk-1", "Ann"}, {"spk-2", "Bob"}};
  // A second changed setting shows that nothing but the names is taken: the state must keep its
  // earlier delay, not 999.
  settings.requestDelayMs = 999;
  std::filesystem::create_directories(config.paths.settingsFile.parent_path());
  SettingsStore::write(settings, config.paths.settingsFile, config.paths.userHome);

  shared.reloadSpeakerNames();
  const auto state = shared.state();
  EXPECT_TRUE(state.reloaded);
  EXPECT_EQ(state.config.settings.transcription.speakerNames, settings.transcription.speakerNames);
  EXPECT_EQ(state.config.settings.requestDelayMs, config.settings.requestDelayMs);
}

TEST_F(SyncConfigTest, AMissingFileChangesNothingAndAnUnreadableOneIsLogged) {
  // The log is checked to be empty after the missing file, so the single line counted at the end
  // belongs to the unreadable one.
  shared.reloadSpeakerNames();
  EXPECT_FALSE(shared.state().reloaded);
  EXPECT_TRUE(log.lines().empty());

  test::writeFile(config.paths.settingsFile, "{ not json");
  shared.reloadSpeakerNames();
  EXPECT_FALSE(shared.state().reloaded);
  // A failed read leaves the whole config as it was built, the names included.
  EXPECT_EQ(shared.state().config, config);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].message, "cannot read settings.json again; the speaker names wait");
  EXPECT_EQ(log.lines()[0].category, LogCategory::settings);
}

} // namespace
} // namespace velmora
