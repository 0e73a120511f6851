/*
 * Checks how one sync run strings its phases together and what it leaves in the state file.
 * SyncRunTest replaces the phases with callbacks that log their names and return answers preset by
 * the test, which isolates order, cancellation, recording and notices. The SyncRunSummary tests
 * call summarize directly to check how phase results fold into one outcome. WholeSyncTest runs the
 * real Plaud phase against a fake service and an archive on disk, usually syncing, changing the
 * cloud list and syncing again. Results are read back through a new StateStore, so only what was
 * saved counts.
 */
#include "CloudFixture.h"

#include "core/archive/Archive.h"
#include "core/foundation/AppError.h"
#include "core/foundation/CancellationError.h"
#include "core/settings/StateStore.h"
#include "core/sync/SyncRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace velmora {
namespace {

using test::FakePlaudService;
using test::referenceNow;

using Counts = std::map<std::string, std::int64_t>;

PhaseSummary phaseSummary(Counts counts = {}, std::optional<std::string> incomplete = std::nullopt,
                          std::vector<RunFailure> failures = {}) {
  PhaseSummary summary;
  summary.counts = std::move(counts);
  summary.incomplete = std::move(incomplete);
  summary.failures = std::move(failures);
  return summary;
}

SyncReport reportWith(Counts counts, std::vector<RunFailure> failures = {}) {
  SyncReport report;
  report.counts = std::move(counts);
  report.failures = std::move(failures);
  return report;
}

// The run over phases that only say they were called.
class SyncRunTest : public testing::Test {
protected:
  SyncRunTest() {
    config = Config::defaults(home.path(), home / "support");
    config.paths.archive = home / "archive";
  }

  // The callbacks read the fixture's fields when they are called, not when the phases are built,
  // so an answer set in between still takes effect. Each logs its name before it throws or
  // returns, so a failing phase shows up in calls too. The last bucket callback logs nothing; it
  // reports through the pushed counter, 1 after a push and 0 without one.
  SyncPhases allPhases() {
    SyncPhases phases;
    phases.plaud = [this](const std::set<std::string>& heldBack) -> std::optional<SyncReport> {
      calls.push_back("plaud");
      heldBackSeen = heldBack;
      if (plaudError) std::rethrow_exception(plaudError);
      return plaudReport;
    };
    phases.transcription = [this](Outcome download) -> std::optional<PhaseSummary> {
      calls.push_back("transcription");
      downloadOutcomeSeen = download;
      return transcription;
    };
    phases.refine = [this](Outcome) -> std::optional<PhaseSummary> {
      calls.push_back("refine");
      return refine;
    };
    phases.bucket = BucketPhases{[this] {
                                   calls.push_back("pull");
                                   return pull;
                                 },
                                 [this](const BucketPassView& pulled) {
                                   calls.push_back("push");
                                   // The push must receive the very view the pull returned, since
                                   // it carries what the pull left undone.
                                   EXPECT_EQ(pulled, pull);
                                   return push;
                                 },
                                 [](const BucketPassView&, const std::optional<BucketPassView>& pushed) {
                                   return phaseSummary({{"pushed", pushed ? 1 : 0}});
                                 }};
    return phases;
  }

  // Each reading of the clock is one minute later than the one before, starting at referenceNow. A
  // finish at minute 1 therefore shows that it was the second reading, and an extra reading during
  // the run would shift it. The stop request asks the field on every poll.
  SyncRunResult run(const SyncPhases& phases, SyncOptions options = {}, bool background = false) {
    int tick = 0;
    const WallClock clock([&tick] { return referenceNow + std::chrono::minutes(tick++); });
    return SyncRun::run(config, options, clock, background, phases,
                        StopRequest([this] { return stopRequested; }), cancel.get_token());
  }

  // Loads from disk on each call, so a comparison with the returned result proves that the run
  // saved it.
  AppState state() const { return StateStore(config.paths.state()).load(); }
  bool stateWritten() const { return std::filesystem::exists(config.paths.state()); }

public:
  // What the phases answer, set by each test.
  test::TempDir home;
  Config config;
  std::vector<std::string> calls;
  // An empty report means the phase ran and found nothing to do. No report at all stands for Plaud
  // not being connected, which is no failure.
  std::optional<SyncReport> plaudReport = SyncReport{};
  // When set, it is thrown in place of plaudReport, after the call and the held-back IDs were
  // noted.
  std::exception_ptr plaudError;
  std::optional<PhaseSummary> transcription = phaseSummary();
  std::optional<PhaseSummary> refine = phaseSummary();
  BucketPassView pull;
  BucketPassView push;
  bool stopRequested = false;
  std::stop_source cancel;
  std::set<std::string> heldBackSeen;
  std::optional<Outcome> downloadOutcomeSeen;
};

// Recordings the pull failed on or did not get to are held back from the Plaud download, so both
// sets arrive there merged. The single counter comes from the bucket's closing callback, as the
// other phases report none.
TEST_F(SyncRunTest, RunsThePhasesInOrderAndRecordsTheRun) {
  pull.failedIDs = {"f"};
  pull.notPulled = {"n"};

  const auto result = run(allPhases());

  EXPECT_EQ(calls, (std::vector<std::string>{"pull", "plaud", "transcription", "refine", "push"}));
  EXPECT_EQ(heldBackSeen, (std::set<std::string>{"f", "n"}));
  EXPECT_FALSE(result.cancelled);
  ASSERT_TRUE(result.summary);
  EXPECT_EQ(result.summary->startedAt, referenceNow);
  EXPECT_EQ(result.summary->finishedAt, referenceNow + std::chrono::minutes(1));
  EXPECT_EQ(result.summary->counts, (Counts{{"pushed", 1}}));
  EXPECT_EQ(state().lastRun, result.summary);
}

TEST_F(SyncRunTest, ARecordingThePullMovedToTheTrashIsHeldBackFromThePlaudDownload) {
  // Deleted on another computer: brought back from Plaud in the same run,
  // it would undo that deletion.
  pull.trashed = {"deleted-elsewhere"};
  pull.failedIDs = {"f"};

  run(allPhases());

  EXPECT_EQ(heldBackSeen, (std::set<std::string>{"deleted-elsewhere", "f"}));
}

// calls is the exact sequence expected. cancelled and written are separate because a run can be
// neither: a dry run finishes normally and still leaves no record.
struct GateCase {
  const char* name;
  std::function<void(SyncRunTest&)> arrange;
  SyncOptions options;
  std::vector<std::string> calls;
  bool cancelled;
  bool written;
};

class SyncRunGates : public SyncRunTest, public testing::WithParamInterface<GateCase> {};

TEST_P(SyncRunGates, DecideWhichPhasesRunAndWhetherTheRunIsRecorded) {
  // Set before arrange, so that a case can clear the list or drop the whole report. Afterwards,
  // this line would dereference an empty optional in PlaudNotConnected.
  plaudReport->trashed = {"gone"};
  GetParam().arrange(*this);
  test::LogCapture log;

  const auto result = run(allPhases(), GetParam().options);

  EXPECT_EQ(calls, GetParam().calls);
  EXPECT_EQ(result.cancelled, GetParam().cancelled);
  EXPECT_EQ(stateWritten(), GetParam().written);
  EXPECT_EQ(result.summary.has_value(), GetParam().written);
  EXPECT_EQ(log.contains("sync cancelled; last_run not written"), GetParam().cancelled);
  EXPECT_EQ(log.contains("sync finished with exit code"), GetParam().written);
}

const std::vector<std::string> everyPhase{"pull", "plaud", "transcription", "refine", "push"};

// A dry run skips the bucket and writes nothing. A stop request ends the run after the Plaud
// phase, yet what was done is recorded; a cancellation leaves no record at all. Where it shows up
// decides what still runs: a cancelled pull or Plaud phase lets transcription and refinement go on
// but prevents the push, while a cancelled transcription or task token also prevents refinement. A
// push that is cancelled itself comes last, so every phase was called and only the record is
// missing.
INSTANTIATE_TEST_SUITE_P(
    SyncRun, SyncRunGates,
    testing::Values(GateCase{"DryRun",
                             [](SyncRunTest&) {},
                             {.dryRun = true},
                             {"plaud", "transcription", "refine"},
                             false,
                             false},
                    GateCase{"DryRunOfACancelledTask",
                             [](SyncRunTest& test) { test.cancel.request_stop(); },
                             {.dryRun = true},
                             {"plaud", "transcription"},
                             false,
                             false},
                    GateCase{"StopRequested",
                             [](SyncRunTest& test) { test.stopRequested = true; },
                             {},
                             {"pull", "plaud"},
                             false,
                             true},
                    GateCase{"TaskCancelled",
                             [](SyncRunTest& test) { test.cancel.request_stop(); },
                             {},
                             {"pull", "plaud", "transcription"},
                             true,
                             false},
                    GateCase{"PlaudPhaseCancelled",
                             [](SyncRunTest& test) {
                               // A CancellationError thrown by the phase cancels the run instead
                               // of becoming its outcome, unlike the AppError in
                               // PlaudFailureBecomesTheOutcome.
                               test.plaudError = std::make_exception_ptr(CancellationError());
                             },
                             {},
                             {"pull", "plaud", "transcription", "refine"},
                             true,
                             false},
                    GateCase{"PullCancelled",
                             [](SyncRunTest& test) { test.pull.cancelled = true; },
                             {},
                             {"pull", "plaud", "transcription", "refine"},
                             true,
                             false},
                    GateCase{"TranscriptionCancelled",
                             [](SyncRunTest& test) { test.transcription->cancelled = true; },
                             {},
                             {"pull", "plaud", "transcription"},
                             true,
                             false},
                    GateCase{"RefineCancelled",
                             [](SyncRunTest& test) { test.refine->cancelled = true; },
                             {},
                             {"pull", "plaud", "transcription", "refine"},
                             true,
                             false},
                    GateCase{"PushCancelled",
                             [](SyncRunTest& test) { test.push.cancelled = true; },
                             {},
                             everyPhase,
                             true,
                             false},
                    GateCase{"NothingTrashed",
                             [](SyncRunTest& test) { test.plaudReport->trashed.clear(); },
                             {},
                             {"pull", "plaud", "transcription", "refine", "push"},
                             false,
                             true},
                    GateCase{"PlaudNotConnected",
                             [](SyncRunTest& test) { test.plaudReport.reset(); },
                             {},
                             {"pull", "plaud", "transcription", "refine", "push"},
                             false,
                             true}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty function means there is no such phase. Transcription still needs a download outcome,
// and gets success when no download was attempted.
TEST_F(SyncRunTest, PhasesMissingAreSkipped) {
  auto phases = allPhases();
  phases.plaud = nullptr;
  phases.refine = nullptr;

  const auto result = run(phases);

  EXPECT_EQ(calls, (std::vector<std::string>{"pull", "transcription", "push"}));
  EXPECT_EQ(downloadOutcomeSeen, Outcome::success);
  EXPECT_EQ(result.outcome, Outcome::success);
  EXPECT_TRUE(stateWritten());
}

// The exception does not end the run: it is turned into an outcome, handed to transcription and
// saved with its text. There is no report then, so callers must check for one before using it.
TEST_F(SyncRunTest, PlaudFailureBecomesTheOutcome) {
  plaudError = std::make_exception_ptr(AppError::unavailable("timed out"));

  const auto result = run(allPhases());

  EXPECT_EQ(downloadOutcomeSeen, Outcome::unavailable);
  EXPECT_EQ(result.outcome, Outcome::unavailable);
  EXPECT_EQ(result.error, "Plaud API unavailable: timed out");
  EXPECT_EQ(result.report, std::nullopt);
  EXPECT_EQ(state().lastRun->exitCode, 3);
  EXPECT_EQ(state().lastRun->error, "Plaud API unavailable: timed out");
}

// The transcription phase writes the state file in the middle of the run. The final record must
// therefore update the file as it is by then; saving a state loaded at the start would lose z.
// Only a is dropped from the deletions, and an ID that was never remembered does no harm.
TEST_F(SyncRunTest, RecordingKeepsWhatPhasesWroteAndForgetsDeletions) {
  StateStore(config.paths.state()).update([](AppState& state) {
    state.deleted = {{"a", referenceNow}, {"b", referenceNow}};
  });
  plaudReport->plan.forgetDeleted = {"a", "unknown"};
  auto phases = allPhases();
  phases.transcription = [this](Outcome) -> std::optional<PhaseSummary> {
    StateStore(config.paths.state()).update([](AppState& state) {
      state.transcription.retranscribe = {"z"};
    });
    return std::nullopt;
  };

  const auto result = run(phases);

  const auto stored = state();
  EXPECT_EQ(stored.deleted, (std::map<std::string, Timestamp>{{"b", referenceNow}}));
  EXPECT_EQ(stored.transcription.retranscribe, std::vector<std::string>{"z"});
  EXPECT_EQ(stored.lastRun, result.summary);
}

// The damaged file is set aside under a new name with its bytes intact, and the run is recorded in
// a fresh one. Exactly one such file may appear, although the state is accessed more than once.
TEST_F(SyncRunTest, UnreadableStateFileIsKeptNotOverwritten) {
  test::writeFile(config.paths.state(), "{ half a state");

  const auto result = run(allPhases());

  EXPECT_EQ(state().lastRun, result.summary);
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(config.paths.appSupport))
    if (entry.path().filename().string().starts_with("state.json.unreadable-"))
      kept.push_back(test::readFile(entry.path()));
  EXPECT_EQ(kept, std::vector<std::string>{"{ half a state"});
}

// Each notice has a flag in the state that is saved along with the run and silences it from then
// on. The order is fixed: expired session, the transcription phase's own notices, stopped storage.
// That phase sets its flag itself through the state it is handed, and the test checks that this
// change is saved too.
TEST_F(SyncRunTest, BackgroundRunsPostEachNoticeOnce) {
  plaudReport->notAuthenticated = true;
  StateStore(config.paths.state()).update([](AppState& state) { state.storage.paused = StoragePause::key; });
  transcription->notices = [](AppState& state) {
    state.transcription.pauseAlertShown = true;
    return std::vector<NotificationKind>{NotificationKind::failed(2)};
  };

  const auto first = run(allPhases(), {}, true);
  EXPECT_EQ(first.outcome, Outcome::notAuthenticated);
  EXPECT_TRUE(first.notifyNotAuthenticated);
  EXPECT_EQ(first.notifications,
            (std::vector<NotificationKind>{NotificationKind::sessionExpired(), NotificationKind::failed(2),
                                           NotificationKind::storageStopped(StoragePause::key)}));
  const auto stored = state();
  EXPECT_TRUE(stored.authNotificationSent);
  EXPECT_TRUE(stored.storage.pauseNotified);
  EXPECT_TRUE(stored.transcription.pauseAlertShown);

  // This callback returns its notice unconditionally, so it is removed to leave only the flags
  // from the first run to decide.
  transcription->notices = nullptr;
  const auto second = run(allPhases(), {}, true);
  EXPECT_FALSE(second.notifyNotAuthenticated);
  EXPECT_TRUE(second.notifications.empty());
}

// A run started by the user neither posts notices nor asks the phases for them. The flags must
// stay unset as well, or the next background run would take the notices for already posted.
TEST_F(SyncRunTest, UserRunsChooseNoNotices) {
  plaudReport->notAuthenticated = true;
  StateStore(config.paths.state()).update([](AppState& state) { state.storage.paused = StoragePause::key; });
  bool asked = false;
  transcription->notices = [&](AppState&) {
    asked = true;
    return std::vector<NotificationKind>{};
  };

  const auto result = run(allPhases());

  EXPECT_TRUE(result.notifications.empty());
  EXPECT_FALSE(result.notifyNotAuthenticated);
  EXPECT_FALSE(asked);
  EXPECT_FALSE(state().authNotificationSent);
  EXPECT_FALSE(state().storage.pauseNotified);
}

// Failed recordings outrank incomplete phases in the outcome, but the text about what is
// incomplete is kept, with several reasons joined by a semicolon. Counters are replaced by name
// and not added: failed goes from 1 to 3 and transcribed from 1 to 5. That last case still
// succeeds, because the outcome depends on the list of failures and not on a counter called
// failed.
TEST(SyncRunSummary, FoldsThePhasesIntoOneOutcome) {
  struct Case {
    const char* name;
    SyncRun::DownloadResult download;
    std::optional<PhaseSummary> transcription;
    std::optional<PhaseSummary> storage;
    Outcome outcome;
    std::optional<std::string> error;
    Counts counts;
  };
  const RunFailure failed{"a", "archive i/o: write failed"};
  const Case cases[] = {
      {"nothing", {}, std::nullopt, std::nullopt, Outcome::success, std::nullopt, {}},
      {"a failed download",
       std::make_exception_ptr(AppError::notAuthenticated()),
       std::nullopt,
       std::nullopt,
       Outcome::notAuthenticated,
       "not authenticated; log in to Plaud",
       {}},
      {"incomplete phases",
       reportWith({{"download", 1}}),
       phaseSummary({}, "paused"),
       phaseSummary({}, "2 failed"),
       Outcome::transcriptionIncomplete,
       "transcription incomplete: paused; 2 failed",
       {{"download", 1}}},
      {"failed recordings win over incomplete phases",
       reportWith({{"failed", 1}}, {failed}),
       phaseSummary({}, "paused"),
       std::nullopt,
       Outcome::partialSync,
       "transcription incomplete: paused",
       {{"failed", 1}}},
      {"a later phase's counter replaces the earlier one",
       reportWith({{"download", 2}, {"failed", 1}}),
       phaseSummary({{"failed", 3}, {"transcribed", 1}}),
       phaseSummary({{"transcribed", 5}}),
       Outcome::success,
       std::nullopt,
       {{"download", 2}, {"failed", 3}, {"transcribed", 5}}},
  };
  const auto startedAt = referenceNow;
  const auto finishedAt = referenceNow + std::chrono::seconds(5);
  for (const auto& testCase : cases) {
    const auto [outcome, summary] = SyncRun::summarize(testCase.download, testCase.transcription,
                                                       std::nullopt, testCase.storage, startedAt, finishedAt);
    EXPECT_EQ(outcome, testCase.outcome) << testCase.name;
    EXPECT_EQ(summary.exitCode, exitCode(testCase.outcome)) << testCase.name;
    EXPECT_EQ(summary.error, testCase.error) << testCase.name;
    EXPECT_EQ(summary.counts, testCase.counts) << testCase.name;
    EXPECT_EQ(summary.startedAt, startedAt);
    EXPECT_EQ(summary.finishedAt, finishedAt);
  }
}

TEST(SyncRunSummary, AppendsFailuresInPhaseOrder) {
  const RunFailure download{"a", "x"};
  const RunFailure transcribe{"b", "y"};
  const RunFailure storage{"c", "z"};
  const auto [outcome, summary] =
      SyncRun::summarize(reportWith({}, {download}), phaseSummary({}, std::nullopt, {transcribe}),
                         std::nullopt, phaseSummary({}, std::nullopt, {storage}), referenceNow, referenceNow);
  EXPECT_EQ(outcome, Outcome::partialSync);
  EXPECT_EQ(summary.failures, (std::vector<RunFailure>{download, transcribe, storage}));
}

// Whole runs: the Plaud phase against the fake cloud and a real archive.
class WholeSyncTest : public test::CloudFixture {
protected:
  // Builds the phase anew for each call, so a test can change the settings or recordDeletions
  // between two syncs. The clock is fixed, which lets tests compare a removal mark with
  // referenceNow exactly.
  SyncRunResult sync(bool background = false) {
    SyncPhases phases;
    phases.plaud = SyncRun::plaudPhase(config, test::realTransport(), test::realTransport(), {},
                                       WallClock::fixed(referenceNow), test::quickOptions(), "UTC", trash,
                                       recordDeletions, ProgressReporter::none(), StopRequest::none(), {});
    return SyncRun::run(config, {}, WallClock::fixed(referenceNow), background, phases, StopRequest::none(),
                        {});
  }

  // Counts in whole days of 86,400 s, rising with n: day(40) is the base value itself and day(1)
  // lies 39 days before it. Each recording from cloudOf thus gets a day of its own.
  Timestamp day(int n) const { return Timestamp::fromParts(1'714'557'600 - 86'400 * (40 - n), 0); }

  // Returns the list it installed so that a test can edit it. The edit reaches the service only
  // through another setRecordings.
  std::vector<FakePlaudService::Recording> cloudOf(int count) {
    std::vector<FakePlaudService::Recording> recordings;
    for (int n = 0; n < count; ++n) recordings.push_back(cloudRecording("rec-" + std::to_string(n), day(n)));
    service.setRecordings(recordings);
    return recordings;
  }

  // Needs a sync that was recorded before, as the optional is dereferenced unchecked.
  RunSummary lastRun() const { return *StateStore(config.paths.state()).load().lastRun; }

  // Each move tells whether the recording's deletion was recorded before it.
  std::optional<Trash> trash = Trash([this](const std::filesystem::path& folder) {
    // The ID has to be read before the rename, while the manifest is still at this path. Looking
    // it up among the recorded deletions at this moment captures the order of the two steps.
    const auto id = Archive::readManifest(folder).id;
    movedAfterRecording.push_back(std::find(deletionsRecorded.begin(), deletionsRecorded.end(), id) !=
                                  deletionsRecorded.end());
    std::filesystem::create_directories(home / "Trash");
    std::filesystem::rename(folder, home / "Trash" / folder.filename());
  });
  SyncRun::DeletionRecorder recordDeletions = [this](const std::vector<std::string>& ids, Timestamp) {
    deletionsRecorded.insert(deletionsRecorded.end(), ids.begin(), ids.end());
  };
  std::vector<std::string> deletionsRecorded;
  std::vector<bool> movedAfterRecording;
};

// A file on disk is not enough proof that nothing was fetched twice, so the requests are counted
// over both syncs: one per audio file. The changed counter is missing from the second run instead
// of being zero.
TEST_F(WholeSyncTest, FirstSyncDownloadsEverythingTheSecondNothing) {
  cloudOf(3);

  const auto first = sync();
  EXPECT_EQ(first.outcome, Outcome::success);
  EXPECT_EQ(lastRun().counts, (Counts{{"download", 3}, {"changed", 3}}));
  EXPECT_EQ(lastRun().exitCode, 0);
  EXPECT_EQ(scanned().size(), 3u);

  const auto second = sync();
  EXPECT_EQ(second.outcome, Outcome::success);
  EXPECT_EQ(lastRun().counts, (Counts{{"skip", 3}}));
  for (int n = 0; n < 3; ++n) EXPECT_EQ(requestCount(audioPath("rec-" + std::to_string(n))), 1u);
}

// Moving rec-1 from day 1 to day 21 makes its start differ from the manifest, which gives one
// check and two skips. The folder changes place with the start, and the audio must come along.
TEST_F(WholeSyncTest, ChangedStartTimeMovesTheFolder) {
  auto cloud = cloudOf(3);
  sync();
  const auto before = scanned().at("rec-1").dir;
  const auto moved = day(1) + std::chrono::hours(24 * 20);
  cloud[1].startAt = moved.rfc3339();
  service.setRecordings(cloud);

  sync();

  EXPECT_EQ(lastRun().counts, (Counts{{"check", 1}, {"skip", 2}, {"changed", 1}}));
  const auto after = scanned().at("rec-1");
  EXPECT_FALSE(std::filesystem::exists(before));
  EXPECT_NE(after.dir, before);
  EXPECT_EQ(after.manifest.startAt, moved);
  EXPECT_EQ(test::readFile(after.dir / "audio.mp3"), "audio bytes");
}

// The first sync archives listed + gone recordings, and the second sees only the first listed
// ones. With 3 and 1, rec-3 is the one that disappears.
struct RemovalCase {
  const char* name;
  bool trashSetting;
  int listed;
  int gone;
  bool trashed;
};

class RemovedRecordings : public WholeSyncTest, public testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovedRecordings, AreMarkedAndTrashedOnlyWhenAllowed) {
  const auto& expected = GetParam();
  config.settings.trashRemovedRecordings = expected.trashSetting;
  auto cloud = cloudOf(expected.listed + expected.gone);
  sync();
  cloud.resize(static_cast<std::size_t>(expected.listed));
  service.setRecordings(cloud);

  const auto result = sync();

  ASSERT_TRUE(result.report);
  const auto recordings = scanned();
  for (int n = expected.listed; n < expected.listed + expected.gone; ++n) {
    const auto id = "rec-" + std::to_string(n);
    EXPECT_EQ(recordings.contains(id), !expected.trashed) << id;
    if (!expected.trashed) {
      EXPECT_EQ(recordings.at(id).manifest.removedFromCloudAt, referenceNow) << id;
    }
  }
  EXPECT_EQ(result.report->trashed.size(), expected.trashed ? static_cast<std::size_t>(expected.gone) : 0u);
  // Recorded and trashed IDs must agree in content and order, so no deletion is recorded for a
  // recording that was only marked. The next check expects one true per trashed recording, hence
  // no moves at all when nothing was trashed.
  EXPECT_EQ(deletionsRecorded, result.report->trashed);
  EXPECT_EQ(movedAfterRecording, std::vector<bool>(result.report->trashed.size(), true))
      << "a kill after a move would lose its deletion for the storage";
  EXPECT_EQ(lastRun().counts.contains("trashed"), expected.trashed);
  EXPECT_EQ(lastRun().counts.contains("mark_removed"), !expected.trashed);
}

// SettingOn loses one recording of four, few enough for the planner to allow trashing.
// MassDisappearance loses six of seven, so they are only marked although the setting is on.
INSTANTIATE_TEST_SUITE_P(SyncRun, RemovedRecordings,
                         testing::Values(RemovalCase{"SettingOff", false, 3, 1, false},
                                         RemovalCase{"SettingOn", true, 3, 1, true},
                                         RemovalCase{"MassDisappearance", true, 1, 6, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Trashed unrecorded, a recording gone from the cloud would be fetched back
// from the storage by the next pull: it stays, marked, and its removal fails.
TEST_F(WholeSyncTest, ARemovedRecordingWhoseDeletionCannotBeRecordedStays) {
  // One recording of two disappears, which is no mass disappearance, so the plan really asks for
  // trashing and the failing recorder is reached. The mark is still set, and the failure makes the
  // sync partial instead of aborting it.
  config.settings.trashRemovedRecordings = true;
  auto cloud = cloudOf(2);
  sync();
  cloud.resize(1);
  service.setRecordings(cloud);
  recordDeletions = [](const std::vector<std::string>&, Timestamp) {
    throw std::runtime_error("storage state unreadable");
  };
  test::LogCapture log;

  const auto result = sync();

  EXPECT_EQ(result.outcome, Outcome::partialSync);
  EXPECT_TRUE(movedAfterRecording.empty()) << "moved to the Trash";
  ASSERT_TRUE(scanned().contains("rec-1"));
  EXPECT_EQ(scanned().at("rec-1").manifest.removedFromCloudAt, referenceNow);
  EXPECT_TRUE(log.contains("rec-1: trash_removed failed: "));
}

TEST_F(WholeSyncTest, CorruptDownloadNeverLands) {
  cloudOf(2);
  // The ETag has the form of an MD5 digest but does not belong to this body, so the check after
  // the download fails. rec-0 has to land regardless, and the empty list of broken folders shows
  // that nothing half-finished of rec-1 stays in the archive.
  service.setAudio("rec-1.mp3", {"audio bytes", {{"ETag", "\"0123456789abcdef0123456789abcdef\""}}});

  const auto result = sync();

  EXPECT_EQ(result.outcome, Outcome::partialSync);
  EXPECT_EQ(lastRun().exitCode, 4);
  ASSERT_EQ(lastRun().failures.size(), 1u);
  EXPECT_EQ(lastRun().failures[0].id, "rec-1");
  EXPECT_TRUE(lastRun().failures[0].error.ends_with("MD5 does not match ETag"))
      << lastRun().failures[0].error;
  const auto scan = archive().scan();
  EXPECT_EQ(scan.recordings.size(), 1u);
  EXPECT_TRUE(scan.recordings.contains("rec-0"));
  EXPECT_TRUE(scan.broken.empty());

  // The next run tries it again.
  service.setAudio("rec-1.mp3", {"audio bytes", {}});
  // The failed recording left no copy behind, so it is simply planned as a download again while
  // rec-0 is skipped.
  sync();
  EXPECT_EQ(lastRun().counts, (Counts{{"download", 1}, {"skip", 1}, {"changed", 1}}));
}

} // namespace
} // namespace velmora
