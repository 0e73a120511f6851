/*
 * Drives the composed application with finished job reports and checks what follows from them:
 * posted notifications, refreshed configuration and warnings, reloaded lists and details, and the
 * retranscribe note. Reports are built bare by a small helper, handed to the session, and waited
 * for until the session signals that the follow-up is done. The models are read after that signal,
 * so what they show is the settled result. Where one model serves several table rows, a row starts
 * from the state the previous one left.
 */
#include "ComposedAppFixture.h"
#include "FakeNotificationServer.h"

#include "app/values/QtValues.h"
#include "core/status/RetranscribeNote.h"
#include "support/FakeElevenLabs.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

struct AppControllerReportsTest : test::ComposedAppTest {
  // Follows the report up and waits until that is done.
  static void followUp(CoreSession& session, const JobReport& report) {
    // The follow-up has to be asynchronous: wait() counts signals that arrive after it is called,
    // so one emitted inside finished() would make it time out. A failed ASSERT here returns from
    // this helper, not from the calling test.
    QSignalSpy followed(&session, &CoreSession::reportFollowedUp);
    session.finished(report);
    ASSERT_TRUE(followed.wait(10000));
  }
};

// The outcome is derived from the problem: with one the report is a failure, without one a
// success. A job refused as busy is therefore a failure too.
JobReport report(JobKind kind, JobOrigin origin, std::optional<JobProblem> problem = std::nullopt) {
  return JobReport::bare(kind, origin, problem ? Outcome::failure : Outcome::success, problem);
}

TEST_F(AppControllerReportsTest, OnlyBackgroundReportsPostTheirNotificationsInTheirOrder) {
  test::FakeNotificationServer server;
  auto model = startedModel();
  const std::vector<NotificationKind> kinds{NotificationKind::pausedQuota(ModelProvider::elevenlabs, 3),
                                            NotificationKind::failed(2)};
  auto users = report(JobKind::sync, JobOrigin::user);
  users.notifications = kinds;
  followUp(model.session(), users);
  // Copying the user's report keeps both notifications, so the two reports differ in their origin
  // alone.
  auto background = users;
  background.origin = JobOrigin::background;
  followUp(model.session(), background);

  // Waiting for at least two rather than exactly two leaves a surplus to the assertion below. Had
  // the user's report posted as well, four would arrive. The extra 200 ms give late ones time to
  // show up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.received().size() >= 2; }, 5000));
  QTest::qWait(200);
  ASSERT_EQ(server.received().size(), 2u);
  for (std::size_t index = 0; index < kinds.size(); ++index)
    EXPECT_EQ(server.received()[index].summary, qtText(kinds[index].title()));
}

TEST_F(AppControllerReportsTest, TheRefreshTakesTheCoordinatorsConfigurationAndStatus) {
  auto model = startedModel();
  ASSERT_TRUE(model.session().snapshot().has_value());
  EXPECT_EQ(model.session().config(), model.session().coordinator()->config());
  // No key for the ElevenLabs engine: a warning that the list shows by its case names.
  auto* warnings = model.status().warnings();
  ASSERT_EQ(warnings->rowCount(), static_cast<int>(model.session().warnings().size()));
  QStringList kinds;
  for (int row = 0; row < warnings->rowCount(); ++row)
    kinds << warnings->data(warnings->index(row), WarningListModel::KindRole).toString();
  EXPECT_TRUE(kinds.contains("noAPIKey")) << kinds.join(",").toStdString();

  // Settings saved through the coordinator reach the model with the next refresh.
  auto settings = model.session().config()->settings;
  settings.intervalMinutes = 42;
  model.session().coordinator()->saveSettings(settings);
  QSignalSpy configChanged(&model.session(), &CoreSession::configChanged);
  // All providers start in the editing state, so the set left after the refresh shows exactly
  // which ones it removed.
  model.app().settings().setEditingModelKeys({allModelProviders.begin(), allModelProviders.end()});
  model.session().refresh();
  ASSERT_TRUE(configChanged.wait(5000));
  EXPECT_EQ(model.session().config()->settings.intervalMinutes, 42);
  EXPECT_EQ(model.session().config(), model.session().coordinator()->config());
  // Every provider without a key leaves its editing state; the local server never lacks one.
  EXPECT_EQ(model.app().settings().editingModelKeys(), std::set<ModelProvider>{ModelProvider::local});
}

TEST_F(AppControllerReportsTest, TheListIsLoadedAgainAfterJobsThatChangeItOrWhileItIsShown) {
  auto model = startedModel();
  struct Case {
    JobKind kind;
    bool visible;
    bool reloads;
  };
  // The first two rows differ in visibility alone: a sync reloads a list that is shown and leaves
  // a hidden one. The last three kinds reload even a hidden list.
  const std::vector<Case> cases{
      {JobKind::sync, false, false},
      {JobKind::sync, true, true},
      {JobKind::login, true, true},
      {JobKind::retranscribe, false, true},
      {JobKind::deleteRecordings, false, true},
      {JobKind::unqueue, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(jobKindName(c.kind)) + (c.visible ? ", shown" : ", hidden"));
    model.recordings().setRecordingsVisible(c.visible);
    // Both spies are made after the visibility is set, so signals emitted by that call itself do
    // not count.
    QSignalSpy loading(&model.recordings(), &RecordingsModel::recordingsLoadingChanged);
    QSignalSpy details(&model.detail(), &RecordingDetailModel::detailReloadDue);
    // A refused job is followed up all the same.
    followUp(model.session(), report(c.kind, JobOrigin::user, JobProblem::busy(JobKind::sync)));
    // One load changes the flag twice, to loading and back; zero changes mean that no load was
    // started.
    EXPECT_EQ(loading.size(), c.reloads ? 2 : 0);
    EXPECT_FALSE(model.recordings().recordingsLoading());
    // No recording is open yet, so there is no detail to load again.
    EXPECT_EQ(details.size(), 0);
  }

  // The open recording's detail is loaded again.
  model.detail().setOpenRecordingID("r1");
  // Made after the recording is opened, so the count of one belongs to the report and not to the
  // opening.
  QSignalSpy details(&model.detail(), &RecordingDetailModel::detailReloadDue);
  followUp(model.session(), report(JobKind::deleteRecordings, JobOrigin::user));
  EXPECT_EQ(details.size(), 1);
}

TEST_F(AppControllerReportsTest, TranscribingAgainLeavesANoteAfterTheListIsLoaded) {
  test::FakeElevenLabs service;
  auto model = elevenLabsModel(service);
  ASSERT_EQ(model.recordings().retranscribeUnavailableReason(), std::nullopt);
  QSignalSpy followed(&model.session(), &CoreSession::reportFollowedUp);
  model.recordings().retranscribe({"gone"});
  ASSERT_TRUE(followed.wait(10000));
  const auto missing = RetranscribeNote::of({"gone"}, {});
  // The list was loaded although the pane is hidden.
  EXPECT_TRUE(model.recordings().recordingsLoadedAt().has_value());
  EXPECT_EQ(model.recordings().retranscribeNote(), missing);

  struct Case {
    std::string name;
    std::optional<JobProblem> problem;
    std::optional<std::string> note;
  };
  // The order matters. The refusals clear the note, so the last row proves that it is built anew.
  // The bare reports name no recording, so the "gone" in that note must be remembered from the
  // retranscribe call above.
  const std::vector<Case> cases{
      {"cancelled", JobProblem::cancelled(), std::string(RetranscribeNote::cancelled)},
      {"refused as busy", JobProblem::busy(JobKind::sync), std::nullopt},
      {"refused by the lock", JobProblem::locked(), std::nullopt},
      {"failed", JobProblem::failed(), missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    followUp(model.session(), report(JobKind::retranscribe, JobOrigin::user, c.problem));
    EXPECT_EQ(model.recordings().retranscribeNote(), c.note);
  }
  // Other kinds leave the note alone.
  followUp(model.session(), report(JobKind::sync, JobOrigin::user));
  // Relies on the last row having left the note for the missing recording in place.
  EXPECT_EQ(model.recordings().retranscribeNote(), missing);
}

} // namespace
} // namespace velmora
