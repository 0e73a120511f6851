/*
 * Follows an update check from the decision to ask the server through to the report and the saved
 * update.json. The fixture joins a coordinator to a fake server, a clock set by hand and a file in
 * a temporary folder, so a test controls the answer, the time and the earlier state. Most tests
 * prepare these, call check and compare the report with what is on disk. The concurrent ones hold
 * back the server's answer or a clock reading while a second caller arrives, and must release it
 * before they collect both results.
 */
#include "core/update/UpdateCoordinator.h"

#include "UpdateTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeUpdateServer;
using test::readFile;
using test::referenceNow;

// A clock the test sets, whose next reading it can hold back.
class TestClock {
public:
  // The returned clock keeps a pointer to this object, which must therefore outlive every
  // coordinator that uses it. Readings may come from several threads, so they take the mutex.
  WallClock clock() {
    return WallClock([this] {
      std::unique_lock lock(mutex_);
      // A hold works once. The flag is cleared before waiting, so a reading by another thread in
      // the meantime passes straight through.
      if (holdNext_) {
        holdNext_ = false;
        held_ = true;
        changed_.notify_all();
        // Waiting gives up the mutex, so the test can still call advance() and release(). One
        // condition variable serves both directions, and the predicates keep each side from acting
        // on a wake-up meant for the other.
        changed_.wait(lock, [this] { return !held_; });
      }
      // The time is read after the wait, so a held reading sees an advance made during the hold.
      return now_;
    });
  }
  void advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    now_ = now_ + duration;
  }
  // The next reading waits until release().
  void holdNextRead() {
    std::lock_guard lock(mutex_);
    holdNext_ = true;
  }
  // Returns once a reader is stopped inside the clock, not merely when a hold has been requested.
  // Without a reading it waits forever.
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  // Frees a reader that is held now; a hold requested but not yet reached stays in force.
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Timestamp now_ = referenceNow;
  bool holdNext_ = false;
  bool held_ = false;
};

// The file's identity: an atomic write always makes a new one.
ino_t inode(const std::filesystem::path& path) {
  struct stat info {};
  // A path that stat cannot read gives 0.
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Lets the call that another thread just made reach the coordinator. Every
// test passes whichever call comes first; this makes the case it is about
// the one that happens.
void letItArrive() { std::this_thread::sleep_for(200ms); }

// GoogleTest builds a new fixture for each test, so server, folder, clock and log start fresh. dir
// must stay declared before file, whose initial value is built from it.
class UpdateCoordinatorTest : public ::testing::Test {
protected:
  FakeUpdateServer server;
  test::TempDir dir;
  std::filesystem::path file = dir / "support" / "update.json";
  TestClock time;
  test::LogCapture logs;

  // Builds a new coordinator on each call, using the value of file at that moment. Version 0.4.0
  // on system 2.36 is the yardstick for the tests: 0.5.0 is newer, a minimum of 2.36 is just met
  // and 2.38 is not.
  std::unique_ptr<UpdateCoordinator> coordinator(bool environmentAllows = true, bool hasDownloadPage = true) {
    return std::make_unique<UpdateCoordinator>(UpdateCoordinator::Dependencies{
        .transport = test::quickTransport(),
        .base = server.base(),
        .store = UpdateStore(file),
        .clock = time.clock(),
        .running = {0, 4, 0},
        .system = {2, 36, 0},
        .environmentAllows = environmentAllows,
        .hasDownloadPage = hasDownloadPage,
    });
  }
  // Reads through a store of its own, so the tests see what reached the disk and not what a
  // coordinator remembers.
  UpdateState stored() const { return UpdateStore(file).load(); }
  void store(const UpdateState& state) const { UpdateStore(file).save(state); }
  // A successful check an hour ago found 0.5.0, which runs here.
  UpdateState foundAnHourAgo() const {
    return UpdateState{.checkedAt = referenceNow - 1h,
                       .latest = AppVersion{0, 5, 0},
                       .latestMinimumSystem = SystemVersion{2, 36, 0}};
  }
};

TEST_F(UpdateCoordinatorTest, AForbiddingEnvironmentAnswersFromTheFileAlone) {
  // A newer version is on offer, so the empty notify below comes from the environment and not from
  // a lack of news.
  server.publish("0.5.0");
  const auto updates = coordinator(false);
  for (const auto request : {UpdateCheckRequest::whenDue, UpdateCheckRequest::forced}) {
    const auto report = updates->check(true, request);
    EXPECT_FALSE(report.status.environmentAllows);
    EXPECT_EQ(report.notify, std::nullopt);
  }
  EXPECT_EQ(server.requests(), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(UpdateCoordinatorTest, TheFirstAutomaticCheckAnnouncesANewerVersionOnce) {
  server.publish("0.5.0", "2.36");
  const auto updates = coordinator();
  const auto first = updates->check(true, UpdateCheckRequest::whenDue);
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(first.notify, (AppVersion{0, 5, 0}));
  EXPECT_FALSE(first.status.checking);
  EXPECT_EQ(first.status.available, (AppVersion{0, 5, 0}));
  EXPECT_EQ(first.status.checkedAt, referenceNow);
  // The whole text is compared, so key order, indentation and the missing final newline are part
  // of the format. offered_version is written by the same check that announces the version, which
  // is what keeps the next tick quiet.
  EXPECT_EQ(readFile(file), R"({
  "checked_at": "2025-06-15T15:06:40Z",
  "latest_version": "0.5.0",
  "latest_minimum_system": "2.36",
  "offered_version": "0.5.0"
})");
  EXPECT_TRUE(logs.has("update check: 0.5.0 is current, 0.4.0 runs"));

  // The identity shows a rewrite even if the new content were the same.
  const auto written = inode(file);
  time.advance(1h);
  const auto tick = updates->check(true, UpdateCheckRequest::whenDue);
  EXPECT_EQ(server.requests(), 1) << "not due";
  EXPECT_EQ(tick.notify, std::nullopt);
  EXPECT_EQ(tick.status.available, (AppVersion{0, 5, 0}));
  EXPECT_EQ(inode(file), written) << "nothing changed, nothing written";
  EXPECT_EQ(updates->status(true), tick.status);
}

TEST_F(UpdateCoordinatorTest, AVersionThatNeedsANewerSystemIsNotOffered) {
  server.publish("0.5.0", "2.38");
  const auto report = coordinator()->check(true, UpdateCheckRequest::whenDue);
  EXPECT_EQ(report.notify, std::nullopt);
  EXPECT_EQ(report.status.available, std::nullopt);
  EXPECT_EQ(report.status.latestMinimumSystem, (SystemVersion{2, 38, 0}));
  // Nothing marks 0.5.0 as announced, although the status above still tells which system it needs.
  EXPECT_EQ(stored().offered, std::nullopt);
}

TEST_F(UpdateCoordinatorTest, WithoutADownloadPageANewerVersionIsToldButNeitherOfferedNorAnnounced) {
  server.publish("0.5.0", "2.36");
  const auto report = coordinator(true, false)->check(true, UpdateCheckRequest::whenDue);
  EXPECT_EQ(report.notify, std::nullopt);
  EXPECT_EQ(report.status.available, std::nullopt);
  EXPECT_EQ(report.status.downloadable(), std::nullopt);
  EXPECT_EQ(report.status.menuTitle(), std::nullopt);
  // The caller supplies the wording of the time, so the expected sentence does not depend on a
  // locale or time zone.
  EXPECT_EQ(report.status.summary([](const Timestamp&) { return "now"; }),
            "Version 0.5.0 is available (checked now)");
  EXPECT_EQ(stored().offered, std::nullopt) << "announced once a build names a page";
}

TEST_F(UpdateCoordinatorTest, ASecondAutomaticCheckDuringAFetchAnswersAtOnce) {
  server.publish("0.5.0");
  server.hold();
  const auto updates = coordinator();
  auto first =
      std::async(std::launch::async, [&] { return updates->check(true, UpdateCheckRequest::whenDue); });
  // The first fetch must be under way before the second call. Otherwise the second could become
  // the one that fetches and wait on the held server, which only this thread releases.
  ASSERT_TRUE(server.waitForRequests(1));
  // This runs on the test's own thread: if it waited for the fetch, release() below would never be
  // reached.
  const auto second = updates->check(true, UpdateCheckRequest::whenDue);
  EXPECT_TRUE(second.status.checking);
  EXPECT_EQ(second.notify, std::nullopt);
  EXPECT_TRUE(updates->status(true).checking);
  server.release();
  EXPECT_EQ(first.get().notify, (AppVersion{0, 5, 0}));
  EXPECT_EQ(server.requests(), 1);
  EXPECT_FALSE(updates->status(true).checking);
}

TEST_F(UpdateCoordinatorTest, AForcedCheckJoinsTheFetchInFlightAndSilencesIt) {
  server.publish("0.5.0");
  server.hold();
  const auto updates = coordinator();
  auto automatic =
      std::async(std::launch::async, [&] { return updates->check(true, UpdateCheckRequest::whenDue); });
  ASSERT_TRUE(server.waitForRequests(1));
  auto forced =
      std::async(std::launch::async, [&] { return updates->check(true, UpdateCheckRequest::forced); });
  letItArrive();
  server.release();
  const auto report = forced.get();
  // Both callers receive the same report, so joining silences the automatic caller too.
  EXPECT_EQ(automatic.get(), report);
  EXPECT_EQ(report.notify, std::nullopt) << "the user saw it";
  EXPECT_EQ(report.status.latest, (AppVersion{0, 5, 0}));
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(stored().offered, (AppVersion{0, 5, 0})) << "so that it is not announced later";
}

TEST_F(UpdateCoordinatorTest, AForcedCheckDuringAnAutomaticRunThatDoesNotFetchMakesItsOwnFetch) {
  // The stored check is one hour old, so the automatic run is not due to fetch, but its 0.5.0 has
  // not been offered yet and gives the run something to announce.
  store(foundAnHourAgo());
  server.publish("0.6.0");
  const auto updates = coordinator();
  // Set before the thread starts, so that the automatic run stops at its first clock reading,
  // before it has finished deciding.
  time.holdNextRead();
  auto automatic =
      std::async(std::launch::async, [&] { return updates->check(true, UpdateCheckRequest::whenDue); });
  // From here the automatic run is known to be inside check, so the forced call meets a run in
  // progress that makes no request.
  time.waitUntilHeld();
  auto forced =
      std::async(std::launch::async, [&] { return updates->check(true, UpdateCheckRequest::forced); });
  letItArrive();
  time.release();

  const auto tick = automatic.get();
  EXPECT_EQ(tick.notify, (AppVersion{0, 5, 0})) << "the tick offers what the last check found";
  EXPECT_EQ(tick.status.latest, (AppVersion{0, 5, 0}));
  const auto asked = forced.get();
  EXPECT_EQ(server.requests(), 1) << "the user's check asked the server";
  EXPECT_EQ(asked.status.latest, (AppVersion{0, 6, 0}));
  EXPECT_EQ(asked.notify, std::nullopt);
  // The forced check finishes last, so its 0.6.0 is what remains on disk and not the 0.5.0 that
  // the tick announced.
  EXPECT_EQ(stored().offered, (AppVersion{0, 6, 0}));
}

TEST_F(UpdateCoordinatorTest, AFailureKeepsWhatTheLastSuccessFound) {
  store(foundAnHourAgo());
  server.answer(500, "");
  const auto updates = coordinator();
  // The last success was an hour before the reference time, so 25 hours have now passed and a
  // check is due.
  time.advance(24h);
  const auto failed = updates->check(true, UpdateCheckRequest::whenDue);
  // The stored 0.5.0 was never offered, yet a check that fails does not announce it.
  EXPECT_EQ(failed.notify, std::nullopt);
  EXPECT_EQ(failed.status.failedAt, referenceNow + 24h);
  // The expected state differs from the stored one in failedAt alone; checkedAt stays at the last
  // success.
  auto expected = foundAnHourAgo();
  expected.failedAt = referenceNow + 24h;
  EXPECT_EQ(stored(), expected);
  EXPECT_TRUE(logs.has("update check failed: the update server answered HTTP 500"));

  // Now 26 hours after the last success but only one after the failure. The request that follows
  // shows that the schedule counts from checkedAt.
  time.advance(1h);
  server.publish("0.5.0");
  const auto retried = updates->check(true, UpdateCheckRequest::whenDue);
  EXPECT_EQ(server.requests(), 2) << "still due: the failure did not move the schedule";
  EXPECT_EQ(retried.status.failedAt, std::nullopt);
  EXPECT_EQ(stored().checkedAt, referenceNow + 25h);
  EXPECT_EQ(retried.notify, (AppVersion{0, 5, 0}));
}

TEST_F(UpdateCoordinatorTest, AnAnswerThatCannotBeUsedChangesNothingButTheFailureTime) {
  const std::vector<std::pair<std::string, std::string>> answers{
      {"not JSON", "{\"version\": "},
      {"a version that does not parse", test::manifestJSON("0.6")},
      {"a minimum system that does not parse", test::manifestJSON("0.6.0", "2.36-ubuntu")},
      {"too large", std::string(UpdateManifest::maxBytes + 1, ' ')},
  };
  for (const auto& [name, body] : answers) {
    // Each round writes the state afresh and uses a new coordinator, so a failure time from one
    // answer cannot reach the next.
    auto state = foundAnHourAgo();
    state.offered = AppVersion{0, 5, 0};
    store(state);
    server.answer(200, body);
    // Forced, because a check one hour after the last success would not ask the server by itself.
    const auto report = coordinator()->check(true, UpdateCheckRequest::forced);
    EXPECT_EQ(report.status.latest, (AppVersion{0, 5, 0})) << name;
    state.failedAt = referenceNow;
    EXPECT_EQ(stored(), state) << name;
  }
  EXPECT_TRUE(logs.has("update check failed: the update server's answer could not be read"));
  EXPECT_TRUE(logs.has("update check failed: the update server's answer is too large"));
}

TEST_F(UpdateCoordinatorTest, WithAutomaticChecksOffOnlyTheUserAsks) {
  // No check time is stored, so age gives no reason to skip the request; the setting passed as
  // false is what stops it.
  store(UpdateState{.latest = AppVersion{0, 5, 0}, .latestMinimumSystem = SystemVersion{2, 0, 0}});
  server.publish("0.5.0");
  const auto updates = coordinator();
  const auto tick = updates->check(false, UpdateCheckRequest::whenDue);
  EXPECT_EQ(server.requests(), 0);
  // The setting empties available but leaves downloadable() naming the version, so the two must
  // not be treated as one.
  EXPECT_EQ(tick.status.available, std::nullopt);
  EXPECT_EQ(tick.status.downloadable(), (AppVersion{0, 5, 0}));
  EXPECT_EQ(stored().checkedAt, std::nullopt) << "nothing written";

  const auto asked = updates->check(false, UpdateCheckRequest::forced);
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(asked.notify, std::nullopt);
  EXPECT_EQ(asked.status.available, std::nullopt);
  // A check by the user records the version as offered even while automatic checks are off.
  EXPECT_EQ(stored().offered, (AppVersion{0, 5, 0}));
}

TEST_F(UpdateCoordinatorTest, AFailedWriteStillReportsWhatWasFound) {
  // A regular file stands where the parent folder belongs, so the write fails even for a user whom
  // file permissions would not stop.
  test::writeFile(dir / "blocker", "a file where the folder should be");
  // Must come before coordinator(), which hands the path to its store when it is built.
  file = dir / "blocker" / "update.json";
  server.publish("0.5.0");
  const auto report = coordinator()->check(true, UpdateCheckRequest::whenDue);
  // The version is announced although the record of having offered it could not be saved.
  EXPECT_EQ(report.notify, (AppVersion{0, 5, 0}));
  EXPECT_EQ(report.status.checkedAt, referenceNow);
  EXPECT_EQ(report.status.latest, (AppVersion{0, 5, 0}));
  EXPECT_FALSE(logs.starting("cannot write update.json: ").empty());
}

} // namespace
} // namespace velmora
