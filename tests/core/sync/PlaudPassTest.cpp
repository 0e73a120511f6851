/*
 * Runs whole sync passes against the fake cloud and checks the report, the archive on disk, the
 * requests made and the log. PlaudPassTest calls SyncRun::pass with the remembered deletions and
 * the Trash handed in directly, while PlaudPhaseTest goes through SyncRun::plaudPhase, where the
 * tokens, deletions and Trash setting come from files and configuration. ProgressLog records the
 * reports and can run a hook as an action begins, which is how tests change the archive in the
 * middle of a pass.
 */
#include "CloudFixture.h"

#include "core/foundation/AppError.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/JobPhase.h"
#include "core/settings/StateStore.h"
#include "core/sync/SyncRun.h"
#include "support/QuietChange.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <system_error>

namespace velmora {
namespace {

using test::FakePlaudService;
using test::readFile;
using test::referenceNow;
using test::writeFile;

// Day 30 is the base instant and lower numbers lie before it: day(29) is 86,400 seconds earlier
// and day(0) thirty days earlier. Hour-long recordings on different days therefore cannot overlap.
Timestamp day(int n) { return Timestamp::fromParts(1'714'557'600 - 86'400 * (30 - n), 0); }

// Collects progress reports and lets a test act as an action begins.
class ProgressLog {
public:
  using Hook = std::function<void(const std::string& id)>;

  ProgressReporter reporter() {
    // The reporter keeps a pointer to this log, so the log must outlive it.
    return ProgressReporter([this](const PassProgress& report) {
      std::lock_guard lock(mutex_);
      reports_.push_back(report);
      // The hook runs while the mutex is held, so it must not call reports(): a std::mutex cannot
      // be locked twice by one thread. Reports without a recording id, which come between actions,
      // do not run it.
      if (report.recordingID && hook_) hook_(*report.recordingID);
    });
  }
  // The hook is stored without taking the lock, so set it before the pass starts.
  void onAction(Hook hook) { hook_ = std::move(hook); }
  std::vector<PassProgress> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<PassProgress> reports_;
  Hook hook_;
};

PassProgress step(std::optional<std::string> id, int done, int total) {
  return PassProgress(JobPhase::downloading, std::move(id), done, total);
}

struct PassInput {
  SyncOptions options{};
  // An empty set means that the deletions are known and there are none. No value means that they
  // could not be read, which keeps new recordings from being downloaded.
  std::optional<std::set<std::string>> deleted = std::set<std::string>{};
  std::set<std::string> heldBack{};
  std::optional<Trash> trash{};
  StopRequest stop = StopRequest::none();
  bool autoRefresh = true;
};

class PlaudPassTest : public test::CloudFixture {
protected:
  SyncReport runPass(const PassInput& input = {}) {
    return SyncRun::pass(client(input.autoRefresh), archive(), input.options, referenceNow, input.deleted,
                         input.heldBack, input.trash, {}, progress.reporter(), input.stop, {});
  }

  std::vector<FakePlaudService::Recording> cloudOf(int count) {
    std::vector<FakePlaudService::Recording> recordings;
    // Ids run from "a" and days from 0, so cloudOf(2) lists "a" on day 0 and "b" on day 1. The
    // letters allow for at most 26 recordings.
    for (int n = 0; n < count; ++n)
      recordings.push_back(cloudRecording(std::string(1, char('a' + n)), day(n)));
    service.setRecordings(recordings);
    return recordings;
  }

  // Moves folders into a "Trash" folder beside the archive, or refuses.
  Trash trashThat(bool refuses = false) {
    return Trash([this, refuses](const std::filesystem::path& folder) {
      // Refusing throws before anything is moved, so the folder stays in the archive.
      if (refuses) throw std::system_error(EPERM, std::generic_category(), "trash");
      std::filesystem::create_directories(home / "Trash");
      // The folder keeps its own name in the Trash, so a test can find it there. Both places are
      // inside the temporary home, which lets a plain rename do the move.
      std::filesystem::rename(folder, home / "Trash" / folder.filename());
    });
  }

  ProgressLog progress;
};

TEST_F(PlaudPassTest, DownloadsReportingEachStep) {
  const auto cloud = cloudOf(2);
  const auto report = runPass();

  EXPECT_EQ(report.counts, (std::map<std::string, std::int64_t>{{"download", 2}, {"changed", 2}}));
  EXPECT_EQ(report.listed, 2);
  EXPECT_EQ(report.outcome(), Outcome::success);
  EXPECT_EQ(scanned().size(), 2u);
  // The done count rises once an action has ended: "a" begins at 0 of 2, a report without an id
  // follows at 1 of 2, then "b" begins at 1 of 2.
  EXPECT_EQ(progress.reports(),
            (std::vector<PassProgress>{step(std::nullopt, 0, 2), step("a", 0, 2), step(std::nullopt, 1, 2),
                                       step("b", 1, 2), step(std::nullopt, 2, 2)}));
}

TEST_F(PlaudPassTest, PlanOfSkipsOnlyReportsNoProgress) {
  const auto cloud = cloudOf(1);
  placeCopy(cloud[0]);

  EXPECT_EQ(runPass().counts, (std::map<std::string, std::int64_t>{{"skip", 1}}));
  EXPECT_TRUE(progress.reports().empty());
  EXPECT_EQ(requestCount(detailPath("a")), 0u);
}

TEST_F(PlaudPassTest, DryRunPlansAndLogsWithoutActing) {
  cloudOf(1);
  // These seven are never passed to setRecordings(), so they are in the archive but missing from
  // the cloud's list.
  for (int n = 0; n < 7; ++n) placeCopy(cloudRecording("gone-" + std::to_string(n), day(n)));
  test::LogCapture log;

  const auto report = runPass({.options = {.dryRun = true}, .trash = trashThat()});

  // All seven copies vanished together, so the plan marks them instead of sending them to the
  // Trash, although one was given. The counts here are planned actions; there is no "changed"
  // entry because nothing ran.
  EXPECT_EQ(report.counts, (std::map<std::string, std::int64_t>{{"download", 1}, {"mark_removed", 7}}));
  EXPECT_EQ(report.plan.trashHeldBack, 7);
  EXPECT_TRUE(log.contains(
      "7 of 7 recordings disappeared from Plaud at once; marked as removed, none moved to the Trash"));
  EXPECT_TRUE(progress.reports().empty());
  EXPECT_EQ(requestCount(detailPath("a")), 0u);
  // The marks were planned but not written to the manifests.
  for (const auto& [id, recording] : scanned()) EXPECT_FALSE(recording.manifest.removedFromCloudAt) << id;
}

TEST_F(PlaudPassTest, EmptyCloudListMarksNothing) {
  placeCopy(cloudRecording("a", day(0)));
  service.setRecordings({});
  test::LogCapture log;

  const auto report = runPass({.trash = trashThat()});

  // Taken at its word, an empty list would mark the whole archive as removed. The plan drops the
  // removals instead, which leaves the counts empty.
  EXPECT_TRUE(report.plan.suppressedRemovals);
  EXPECT_TRUE(report.counts.empty());
  EXPECT_TRUE(
      log.contains("remote list is empty but the archive holds 1 recordings; not marking anything removed"));
  EXPECT_FALSE(scanned().at("a").manifest.removedFromCloudAt);
}

TEST_F(PlaudPassTest, StopBeforeTheFirstActionRunsNothing) {
  cloudOf(2);
  test::LogCapture log;

  const auto report = runPass({.stop = StopRequest([] { return true; })});

  // Both downloads are counted because they were planned; the missing "changed" entry shows that
  // neither took place.
  EXPECT_EQ(report.counts, (std::map<std::string, std::int64_t>{{"download", 2}}));
  EXPECT_TRUE(scanned().empty());
  const auto messages = log.messages();
  // Two recordings are left waiting, yet the message is logged once for the pass.
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "stop requested; the remaining recordings wait for the next run"),
            1);
}

TEST_F(PlaudPassTest, FailedActionPassesOverTheRecordingsLaterActions) {
  const auto cloud = cloudOf(2);
  auto copy = placeCopy(cloud[0]);
  // The cloud still lists "a", so a copy marked as removed gets two actions: clear_removed, then
  // skip.
  copy.manifest.removedFromCloudAt = referenceNow - std::chrono::hours(1);
  Archive::writeManifest(copy.manifest, copy.dir);
  // The folder turns into a file just as its first action begins.
  progress.onAction([&](const std::string& id) {
    // Once the folder has become a file, the directory check keeps a later report for "a" from
    // doing this again.
    if (id != "a" || !std::filesystem::is_directory(copy.dir)) return;
    std::filesystem::remove_all(copy.dir);
    writeFile(copy.dir, "not a folder");
  });

  const auto report = runPass();

  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].id, "a");
  EXPECT_TRUE(report.failures[0].error.starts_with("archive i/o: ")) << report.failures[0].error;
  EXPECT_EQ(report.outcome(), Outcome::partialSync);
  // "changed" stands for the download of "b" alone, and "failed" for "a". The planned skip of "a"
  // stays in the counts.
  EXPECT_EQ(report.counts,
            (std::map<std::string, std::int64_t>{
                {"clear_removed", 1}, {"skip", 1}, {"download", 1}, {"changed", 1}, {"failed", 1}}));
  EXPECT_EQ(requestCount(detailPath("a")), 0u);
  // The total is 2, for clear_removed and the download; the skip takes no step of its own. The
  // failed action still moves the done count on to 1.
  EXPECT_EQ(progress.reports(),
            (std::vector<PassProgress>{step(std::nullopt, 0, 2), step("a", 0, 2), step(std::nullopt, 1, 2),
                                       step("b", 1, 2), step(std::nullopt, 2, 2)}));
}

TEST_F(PlaudPassTest, SessionEndingStopsThePass) {
  cloudOf(5);
  // With refreshing off, this 401 cannot be answered by renewing the session, so it ends the
  // session at the third of five recordings.
  service.script("GET", detailPath("c"), {401, R"({"detail":"invalid token"})", {}});
  test::LogCapture log;

  const auto report = runPass({.autoRefresh = false});

  EXPECT_TRUE(report.notAuthenticated);
  EXPECT_EQ(report.outcome(), Outcome::notAuthenticated);
  EXPECT_TRUE(report.failures.empty());
  // "a" and "b" were finished before the session ended, hence 2 changed out of 5 planned. "c" is
  // not listed as a failure, and "d" and "e" are not requested.
  EXPECT_EQ(report.counts, (std::map<std::string, std::int64_t>{{"download", 5}, {"changed", 2}}));
  EXPECT_EQ(requestCount(detailPath("d")), 0u);
  EXPECT_EQ(requestCount(detailPath("e")), 0u);
  EXPECT_EQ(scanned().size(), 2u);
  EXPECT_TRUE(log.contains("c: session ended during sync"));
}

TEST_F(PlaudPassTest, ImportArrivingDuringThePassTurnsADownloadIntoASkip) {
  const auto cloud = cloudOf(2);
  progress.onAction([&](const std::string& id) {
    if (id != "b") return;
    // The import has another id but the same start and duration as "b", which is what lets it
    // stand for that recording. It arrives after the plan was made, as the action for "b" begins.
    auto manifest = Manifest::forNewRecording("local-1", "Exported", day(1), 3'600'000, referenceNow);
    manifest.origin = "import";
    archive().createFolder(manifest);
  });

  const auto report = runPass();

  // "b" moves from "download" to "skip" in the counts, so the report gives what was done with it
  // and not what was first planned.
  EXPECT_EQ(report.counts,
            (std::map<std::string, std::int64_t>{{"download", 1}, {"skip", 1}, {"changed", 1}}));
  EXPECT_EQ(requestCount(detailPath("b")), 0u);
}

TEST_F(PlaudPassTest, GoneRecordingsGoToTheTrashWhenGiven) {
  const auto cloud = cloudOf(1);
  placeCopy(cloud[0]);
  const auto gone = placeCopy(cloudRecording("gone", day(5)));

  const auto report = runPass({.trash = trashThat()});

  EXPECT_EQ(report.trashed, std::vector<std::string>{"gone"});
  EXPECT_EQ(report.counts,
            (std::map<std::string, std::int64_t>{{"skip", 1}, {"trash_removed", 1}, {"trashed", 1}}));
  EXPECT_FALSE(scanned().contains("gone"));
  // The copy in the Trash carries the removal mark, so its manifest was marked as well as its
  // folder moved.
  const auto inTrash = Archive::readManifest(home / "Trash" / gone.dir.filename());
  EXPECT_EQ(inTrash.removedFromCloudAt, referenceNow);
}

TEST_F(PlaudPassTest, RefusedTrashMoveKeepsTheMark) {
  const auto cloud = cloudOf(1);
  placeCopy(cloud[0]);
  placeCopy(cloudRecording("gone", day(5)));

  const auto report = runPass({.trash = trashThat(true)});

  EXPECT_TRUE(report.trashed.empty());
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].id, "gone");
  EXPECT_EQ(report.counts.at("failed"), 1);
  // The failed move does not undo the mark: the copy stays in the archive, recorded as removed at
  // the time of the pass.
  EXPECT_EQ(scanned().at("gone").manifest.removedFromCloudAt, referenceNow);
}

TEST_F(PlaudPassTest, ListingFailuresNameTheRunsOutcome) {
  struct Case {
    const char* name;
    int status;
    int attempts;
    Outcome outcome;
    std::string description;
  };
  const Case cases[] = {
      {"session ended", 401, 1, Outcome::notAuthenticated, "not authenticated; log in to Plaud"},
      {"service down", 503, 4, Outcome::unavailable, "Plaud API unavailable: "},
      {"refused", 400, 1, Outcome::failure, ""},
  };
  for (const auto& testCase : cases) {
    // The answer is scripted as many times as the listing is tried: four for the 503, which is
    // retried, and once each for the 401 and 400. An answer left over would spill into the next
    // case.
    service.script("GET", "/open/third-party/files/", {testCase.status, R"({"detail":"no"})", {}},
                   testCase.attempts);
    try {
      runPass({.autoRefresh = false});
      ADD_FAILURE() << testCase.name;
    } catch (const Error& error) {
      // std::current_exception() is null outside a handler, so the outcome has to be worked out
      // inside the catch block.
      EXPECT_EQ(outcomeOf(std::current_exception()), testCase.outcome) << testCase.name;
      EXPECT_TRUE(error.description().starts_with(testCase.description)) << error.description();
    }
  }
}

TEST_F(PlaudPassTest, CancellationFailsThePass) {
  cloudOf(1);
  std::stop_source cancel;
  cancel.request_stop();
  // The token is already stopped when the pass begins. Cancelling throws and gives no report,
  // whereas a StopRequest ends the pass with one. runPass() hands over an empty token, so the pass
  // is called directly here.
  EXPECT_THROW(SyncRun::pass(client(), archive(), {}, referenceNow, std::set<std::string>{}, {}, std::nullopt,
                             {}, progress.reporter(), StopRequest::none(), cancel.get_token()),
               CancellationError);
}

class PlaudPhaseTest : public PlaudPassTest {
protected:
  std::optional<SyncReport> runPhase(const std::optional<Trash>& trash = std::nullopt,
                                     const std::set<std::string>& heldBack = {}) {
    // The phase is a callable that takes the held-back ids. It is built again for each run, so a
    // test can change the settings between two runs.
    const auto phase = SyncRun::plaudPhase(config, test::realTransport(), test::realTransport(), {},
                                           WallClock::fixed(referenceNow), test::quickOptions(), "UTC", trash,
                                           {}, progress.reporter(), StopRequest::none(), {});
    return phase(heldBack);
  }
};

TEST_F(PlaudPhaseTest, WithoutTokensThereIsNothingToDo) {
  cloudOf(1);
  std::filesystem::remove(config.paths.tokens());
  test::LogCapture log;

  // Missing tokens are an ordinary state: the result is empty, one message is logged and the
  // service gets no request.
  EXPECT_EQ(runPhase(), std::nullopt);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Plaud is not connected; nothing to download"});
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(PlaudPhaseTest, UnreadableTokensAreAnError) {
  // A token file that exists but cannot be parsed is treated differently from a missing one: the
  // phase throws.
  writeFile(config.paths.tokens(), "{not json");
  try {
    runPhase();
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_TRUE(error.description().starts_with("cannot read tokens")) << error.description();
  }
}

TEST_F(PlaudPhaseTest, HonoursDeletionsHeldBackRecordingsAndTheTrashSetting) {
  cloudOf(3);
  StateStore(config.paths.state()).update([](AppState& state) { state.deleted["a"] = referenceNow; });
  const auto gone = placeCopy(cloudRecording("gone", day(9)));

  auto report = runPhase(trashThat(), {"b"});
  ASSERT_TRUE(report);
  // "a" was deleted by the user and "b" is held back, which leaves "c" to download. "gone" is only
  // marked, although a Trash was passed in, because the setting is still off.
  EXPECT_EQ(report->counts,
            (std::map<std::string, std::int64_t>{{"download", 1}, {"changed", 1}, {"mark_removed", 1}}));
  EXPECT_TRUE(scanned().contains("c"));
  EXPECT_EQ(scanned().at("gone").manifest.removedFromCloudAt, referenceNow);

  // With the setting on, the Trash is used.
  config.settings.trashRemovedRecordings = true;
  auto manifest = scanned().at("gone").manifest;
  // Clearing the mark makes "gone" look newly missing, so the second run has a removal to plan
  // again.
  manifest.removedFromCloudAt.reset();
  Archive::writeManifest(manifest, gone.dir);
  report = runPhase(trashThat());
  ASSERT_TRUE(report);
  EXPECT_EQ(report->trashed, std::vector<std::string>{"gone"});
}

// Audio damaged or replaced while keeping its size and times, after a sync
// had found it whole, is downloaded again by the next sync; audio that
// stays whole is not.
TEST_F(PlaudPhaseTest, AudioChangedUnderItsOldTimesIsDownloadedAgain) {
  // The test needs a file system where such changes can be noticed. It asks about the archive's
  // parent because the archive folder itself does not exist yet.
  if (!test::quietChangesShow(config.paths.archive.parent_path())) GTEST_SKIP() << test::quietChangesUnseen;
  const std::string audio = "the cloud's audio";
  for (const auto how : {test::QuietChange::inPlace, test::QuietChange::replaced}) {
    SCOPED_TRACE(how == test::QuietChange::inPlace ? "in place" : "replaced");
    std::filesystem::remove_all(config.paths.archive);
    service.setRecordings({cloudRecording("a", day(1), audio)});
    const auto local = placeCopy(cloudRecording("a", day(1), audio), audio);
    test::letChangesSettle();
    ASSERT_TRUE(runPhase());
    // The count is taken after a run over whole audio, so the later checks measure just what the
    // damage causes.
    const auto downloads = requestCount(audioPath("a"));

    // Both texts are 17 bytes long, so the size gives nothing away.
    test::changeQuietly(local.dir / "audio.mp3", "a damaged copy!!!", how);
    test::LogCapture log;
    ASSERT_TRUE(runPhase());
    EXPECT_TRUE(log.contains("a: audio unlike its manifest; downloading again"));
    EXPECT_EQ(readFile(scanned().at("a").dir / "audio.mp3"), audio);
    EXPECT_EQ(requestCount(audioPath("a")), downloads + 1);

    // A further run downloads nothing, which shows that the new copy is accepted as whole.
    ASSERT_TRUE(runPhase());
    EXPECT_EQ(requestCount(audioPath("a")), downloads + 1);
  }
}

// Every deletion the user made would otherwise be forgotten and downloaded again.
TEST_F(PlaudPassTest, WithoutTheRememberedDeletionsNothingNewIsDownloaded) {
  const auto cloud = cloudOf(3);
  placeCopy(cloud[0], "old");
  test::LogCapture log;

  // The full option makes the pass look at "a" again although it is already in the archive, which
  // tells updating a copy apart from fetching a new recording.
  const auto report = runPass({.options = {.full = true}, .deleted = std::nullopt});

  const std::string why = "not downloaded: the deleted recordings cannot be read from state.json";
  // Without the deletions there is no telling whether the user had deleted "b" or "c", so each is
  // reported as a failure and not passed over silently.
  EXPECT_EQ(report.failures, (std::vector<RunFailure>{{"b", why}, {"c", why}}));
  EXPECT_EQ(report.outcome(), Outcome::partialSync);
  EXPECT_EQ(report.counts.at("failed"), 2);
  EXPECT_EQ(requestCount(detailPath("b")) + requestCount(detailPath("c")), 0u);
  // Copies already in the archive are still kept up to date.
  EXPECT_EQ(requestCount(detailPath("a")), 1u);
  EXPECT_EQ(scanned().size(), 1u);
  EXPECT_TRUE(log.contains("the deleted recordings cannot be read; new recordings are not downloaded"));
}

TEST_F(PlaudPhaseTest, AnUnreadableStateFileDownloadsNothingNew) {
  cloudOf(2);
  // The JSON is well formed, but one time in it cannot be read. That makes all the deletions
  // unknown, so "b" is held back as well as "a" and two failures are reported. Unlike unreadable
  // tokens, this does not stop the phase from returning a report.
  writeFile(config.paths.state(), R"({"deleted": {"a": "not a time"}})");

  const auto report = runPhase();

  ASSERT_TRUE(report);
  EXPECT_EQ(report->failures.size(), 2u);
  EXPECT_TRUE(scanned().empty());
}

} // namespace
} // namespace velmora
