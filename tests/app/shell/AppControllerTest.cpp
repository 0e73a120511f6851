/*
 * Checks what a launch builds from the settings file and the update base, and how scheduled work,
 * the recorder, job progress and notification answers then reach the session and its models. The
 * model is composed on the fixture's home folder, with the scheduler or the update check switched
 * on through the environment where a test needs it. Most effects arrive through the event loop, so
 * the tests wait on signals or poll. Where nothing may happen, a short fixed wait comes before the
 * count is read.
 */
#include "app/shell/AppController.h"

#include "ComposedAppFixture.h"
#include "FakeNotificationServer.h"

#include "support/LogCapture.h"

namespace velmora {
namespace {

using AppControllerTest = test::ComposedAppTest;
using test::SlotJob;
using namespace std::chrono_literals;

TEST_F(AppControllerTest, WhatTheSettingsAndTheUpdateBaseBuild) {
  struct Case {
    std::string name;
    std::optional<std::string> settings;
    std::string updateBase;
    bool coordinator;
    bool updates;
  };
  // The two inputs act independently: the settings decide whether there is a coordinator, the
  // update base whether there are updates. The second row therefore has updates without a
  // coordinator, the third the reverse.
  const std::vector<Case> cases{
      {"no settings file", std::nullopt, "http://127.0.0.1:9/updates", true, true},
      {"unreadable settings, valid update base", "{ not json", "http://127.0.0.1:9/updates", false, true},
      {"no update server", std::nullopt, "", true, false},
      {"unreadable settings, update base that does not parse", "{ not json", "not an address", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rounds share one home folder. Without this the broken file of the second row would still
    // be there in the third and cost it its coordinator.
    std::filesystem::remove_all(home());
    std::filesystem::create_directories(home());
    if (c.settings) test::writeFile(home() / "settings.json", *c.settings);
    auto model = startedModel({{"VELMORA_UPDATE_BASE", c.updateBase}});

    EXPECT_EQ(model.session().coordinator() != nullptr, c.coordinator);
    EXPECT_EQ(recorder->hadCoordinator, c.coordinator);
    EXPECT_EQ(model.session().config().has_value(), c.coordinator);
    if (c.coordinator)
      EXPECT_EQ(model.session().configError(), std::nullopt);
    else
      EXPECT_TRUE(model.session().configError()->starts_with("The settings cannot be read: "))
          << *model.session().configError();
    EXPECT_EQ(model.session().updates() != nullptr, c.updates);
    EXPECT_EQ(model.app().updates().status().has_value(), c.updates);
    // Recovery is asked for in the rows without a coordinator too, once for the launch of that
    // round.
    EXPECT_EQ(recorder->recoveries, 1);
  }
}

TEST_F(AppControllerTest, TheFirstScheduledSyncRunsAsABackgroundJobTheModelFollows) {
  test::LogCapture log;
  // The qualification is needed: inside its own initializer the plain name would mean the new
  // variable, not the fixture's method.
  auto model = this->model(environment({{"VELMORA_SCHEDULER", "1"}}));
  QSignalSpy running(&model.session(), &CoreSession::runningChanged);
  QSignalSpy followed(&model.session(), &CoreSession::reportFollowedUp);

  ASSERT_TRUE(followed.wait(10000));
  const auto report = followed.first().first().value<JobReport>();
  EXPECT_EQ(report.kind, JobKind::sync);
  EXPECT_EQ(report.origin, JobOrigin::background);
  // Two changes are the job's start and its end. The second may come after the follow-up signal,
  // so it is waited for separately.
  ASSERT_TRUE(QTest::qWaitFor([&] { return running.size() == 2; }, 5000));
  EXPECT_EQ(model.session().running(), std::nullopt);
  EXPECT_TRUE(log.has("scheduled run: start"));
}

TEST_F(AppControllerTest, TheScheduledUpdateCheckRecordsItsOutcomeInTheStatus) {
  // Nothing listens on the update server's port: the check fails and says so.
  auto model = this->model(
      environment({{"VELMORA_UPDATES", "1"}, {"VELMORA_UPDATE_BASE", "http://127.0.0.1:9/updates"}}));
  ASSERT_NE(model.session().updates(), nullptr);
  const auto& updates = model.app().updates();
  // The file and the model's status are waited for one after the other, since the model may learn
  // of the outcome later than the disk does.
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(home() / "update.json"); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return updates.status() && updates.status()->failedAt; }, 5000));
  // The time shown must be the one the updates object itself holds, not one the model took on its
  // own.
  EXPECT_EQ(updates.status()->failedAt, model.session().updates()->status(true).failedAt);
}

TEST_F(AppControllerTest, AScheduledSyncRefusedAsBusyIsOnlyLogged) {
  test::LogCapture log;
  auto model = this->model(environment({{"VELMORA_SCHEDULER", "1"}}));
  // The slot is taken before the scheduler's first fire can run.
  SlotJob job(*model.session().coordinator(), JobKind::transcription);
  QSignalSpy followed(&model.session(), &CoreSession::reportFollowedUp);

  // A refusal sends no signal to wait for, so the log line marks the moment at which the refusal
  // has happened and the absence of a message and a follow-up can be checked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.has("scheduled sync skipped: a job is running"); }, 10000));
  EXPECT_EQ(model.session().message(), std::nullopt);
  EXPECT_EQ(followed.size(), 0);
}

TEST_F(AppControllerTest, TheOpenRecordingIsLoadedAgainWhenThePassLeavesIt) {
  auto model = startedModel();
  model.detail().setOpenRecordingID("r2");
  QSignalSpy details(&model.detail(), &RecordingDetailModel::detailReloadDue);
  SlotJob job(*model.session().coordinator(), JobKind::sync);
  // The pass moves from r1 to r2 and then to a step that names no recording. With r2 open,
  // entering it causes no reload; the third report, which leaves it, causes the single one
  // expected.
  job.report(PassProgress(JobPhase::transcribing, "r1", 0, 2));
  job.report(PassProgress(JobPhase::transcribing, "r2", 1, 2));
  job.report(PassProgress(JobPhase::transcribing, 2, 2));
  ASSERT_TRUE(details.wait(5000));
  // Gives a second, unwanted reload time to arrive before the count is checked.
  QTest::qWait(100);
  EXPECT_EQ(details.size(), 1);
}

// The launch's scan goes once the launch is done: the status of the
// archive left as it was needs none.
TEST_F(AppControllerTest, TheLaunchsScanIsLetGoOnceTheLaunchIsDone) {
  auto model = startedModel();
  auto& scans = model.session().coordinator()->archiveScans();
  const Archive archive(model.session().config()->paths.archive, "UTC");
  QTRY_VERIFY_WITH_TIMEOUT(scans.check(archive).scan == nullptr, 5000);
  QSignalSpy changed(&model.session(), &CoreSession::snapshotChanged);
  // The refresh comes after the scan is gone, so the new snapshot has to get the archive's status
  // without it.
  model.session().refresh();
  ASSERT_TRUE(changed.wait(5000));
  EXPECT_EQ(model.session().snapshot()->archive.recordings, 0);
  EXPECT_FALSE(model.session().snapshot()->archive.unreadable);
}

TEST_F(AppControllerTest, AFinishedRecordingIsFollowedUpLikeAJob) {
  test::FakeNotificationServer server;
  auto model = startedModel();
  // The nickname is set afterwards because the bare report takes no such argument.
  const auto report = [](JobKind kind, std::optional<JobProblem> problem,
                         std::optional<std::string> nickname = {}) {
    auto made =
        JobReport::bare(kind, JobOrigin::user, problem ? Outcome::failure : Outcome::success, problem);
    made.nickname = std::move(nickname);
    return made;
  };
  struct Case {
    std::string name;
    JobReport report;
    std::optional<std::string> message;
    std::optional<std::string> nickname;
  };
  // The rows build on each other in one model. "Ada" from the login stays until the logout. The
  // busy row sets a message, the failed login replaces it, and the successful logout leaves that
  // one standing while it clears the nickname.
  const std::vector<Case> cases{
      {"login", report(JobKind::login, std::nullopt, "Ada"), std::nullopt, "Ada"},
      {"cancelled sync", report(JobKind::sync, JobProblem::cancelled()), std::nullopt, "Ada"},
      {"refused as busy", report(JobKind::sync, JobProblem::busy(JobKind::sync)), "Another job is running",
       "Ada"},
      {"failed login", report(JobKind::login, JobProblem::failed()), JobProblem::failed().description(),
       "Ada"},
      {"logout", report(JobKind::logout, std::nullopt), JobProblem::failed().description(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The callback does its work before it returns: message and nickname are read straight after
    // it, with no wait.
    recorder->onFinished(c.report);
    EXPECT_EQ(model.session().message(), c.message);
    EXPECT_EQ(model.session().nickname(), c.nickname);
  }

  // A recording's notifications are delivered once each, though its origin is the user.
  auto ended = report(JobKind::finishRecording, std::nullopt);
  ended.notifications = {NotificationKind::recordingEnded(RecordingEnd::sleep), NotificationKind::failed(1)};
  // This path differs from a report handed to the session as finished, where the notifications of
  // a user's job are not posted.
  recorder->onFinished(ended);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.received().size() == 2; }, 5000));
  QTest::qWait(200);
  EXPECT_EQ(server.received().size(), 2u);
}

TEST_F(AppControllerTest, AnsweringRetryRunsTheRetryJobAndLaterNothing) {
  test::FakeNotificationServer server;
  auto model = startedModel();
  QSignalSpy followed(&model.session(), &CoreSession::reportFollowedUp);
  // The old message is a marker: it must survive "later" and be gone after "retry", whether the
  // retry succeeds or fails.
  model.session().setMessage("old");
  model.session().services().notifications().deliver(NotificationKind::failed(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.shown().empty(); }, 5000));
  // The id is given out by the server, so it has to be read back before an action can be invoked
  // on that notification.
  const uint id = server.shown().begin()->first;

  server.invoke(id, "com.velmora.app.action.later");
  // Nothing announces that no job was started, so a fixed wait stands in for a signal.
  QTest::qWait(300);
  EXPECT_EQ(followed.size(), 0);
  EXPECT_EQ(model.session().message(), "old");

  server.invoke(id, "com.velmora.app.action.retry");
  ASSERT_TRUE(followed.wait(10000));
  const auto report = followed.first().first().value<JobReport>();
  EXPECT_EQ(report.kind, JobKind::retryFailed);
  EXPECT_EQ(report.origin, JobOrigin::user);
  // The test does not fix how the retry ends. It compares the message with the report's own
  // problem, and an absent problem must leave no message.
  EXPECT_EQ(model.session().message(),
            report.problem ? std::optional(report.problem->description()) : std::nullopt);
}

} // namespace
} // namespace velmora
