/*
 * Exercises jobs in the composed application, from the models that the views bind to down to the
 * session and its job coordinator. The tests put a job, a recorder or a fake service into a known
 * state, act through a model, and then mostly wait on the event loop until the session shows the
 * effect, because it comes later than the call that caused it. Signals are counted beside the
 * values, so that a missing or a doubled notification fails as well.
 */
#include "ComposedAppFixture.h"
#include "OpenedUrls.h"

#include "app/values/PanelFormat.h"
#include "app/values/QtValues.h"
#include "core/jobs/ImportText.h"
#include "core/plaud/TokenStore.h"
#include "core/status/RecordingStateLabel.h"
#include "support/AudioTools.h"
#include "support/FakeBrowser.h"
#include "support/FakeElevenLabs.h"
#include "support/FakePlaudService.h"
#include "support/LogCapture.h"

#include <QAbstractItemModelTester>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

using AppControllerJobsTest = test::ComposedAppTest;

TEST_F(AppControllerJobsTest, CancelAndStopReachTheJobWhileEveryWorkerWaits) {
  auto model = startedModel();
  std::promise<JobReport> ended;
  // Run on a thread of its own, because perform returns only with the job's report, and this
  // thread has to go on running the event loop.
  auto job = std::async(std::launch::async, [&] {
    return JobSlotProbe::perform(*model.session().coordinator(), JobKind::sync, JobOrigin::user,
                                 [](const Config&, const JobDependencies&, JobOrigin origin,
                                    const JobControl&, std::stop_token cancelled) {
                                   std::mutex mutex;
                                   // The plain condition_variable cannot wait on a stop token;
                                   // this one can.
                                   std::condition_variable_any never;
                                   std::unique_lock lock(mutex);
                                   // The condition is never true, so nothing but the cancel ends
                                   // this wait. The job does not react to a mere stop, which keeps
                                   // it running while the stop is pending.
                                   never.wait(lock, cancelled, [] { return false; });
                                   return JobReport::bare(JobKind::sync, origin, Outcome::failure,
                                                          JobProblem::cancelled());
                                 });
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.session().running() == JobKind::sync; }, 5000));
  // Long calls hold every worker: a login waiting for the browser, model
  // lists from a server that does not answer.
  std::promise<void> release;
  // Shared, so that the callable holding it can be copied and several workers can wait for the one
  // release.
  const auto held = release.get_future().share();
  model.session().occupyWorkers([held] { held.wait(); });

  // The stop comes first and must show as pending while the workers are still held; only then does
  // the cancel end the job. If either needed a free worker, its wait would run out.
  model.status().stopJob(JobKind::sync);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.session().stopPending(); }, 5000));
  model.status().cancelJob(JobKind::sync);
  ASSERT_EQ(job.wait_for(5s), std::future_status::ready) << "the cancel waited behind the workers";
  EXPECT_EQ(job.get().problem, JobProblem::cancelled());
  // Only now may the held workers go on, after both requests have proved that they do not need
  // them.
  release.set_value();
}

TEST_F(AppControllerJobsTest, ALoginAgainStartsASync) {
  test::FakePlaudService plaud;
  // A session that ran out a week ago.
  const auto weekAgo = WallClock::system().now().seconds() - 8 * 24 * 3600;
  std::filesystem::create_directories(home());
  // The last field is in milliseconds, hence the factor: eight days are 691200 s, or 691200000 ms.
  // The tokens have to be on disk before the model starts, or it would not find the session that
  // ran out.
  TokenStore(home() / "tokens.json").save(TokenSet{"old-access", "old-refresh", "bearer", weekAgo * 1000});
  auto model = startedModel({{"VELMORA_API_BASE", plaud.apiBase()},
                             {"VELMORA_AUTH_URL", plaud.authURL()},
                             {"VELMORA_CLIENT_ID", "test-client"}});
  ASSERT_EQ(model.session().snapshot()->session.kind(), SessionState::Kind::expired);
  // Counts afresh at each call. With the expired session, the start alone must not have listed
  // anything, so a later request can be put down to the login.
  const auto listed = [&] { return plaud.requests("GET", "/open/third-party/files/").size(); };
  ASSERT_EQ(listed(), 0u);

  // The desktop hands the login page to the browser, which goes through it.
  test::OpenedUrls opened({"http", "https"});
  test::FakeBrowser browser;
  // The page is caught by the URL handler set up above and then opened by hand in the fake
  // browser, so the handler must be in place before this call.
  model.status().logIn();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.urls.empty(); }, 10000));
  browser.open(opened.urls.front().toString().toStdString());

  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The snapshot can be missing, so it is tested before it is read. A last run together with
        // no running job means that the sync has ended, not merely begun.
        const auto& snapshot = model.session().snapshot();
        return snapshot && snapshot->lastRun && !model.session().running();
      },
      20000));
  EXPECT_GE(listed(), 1u) << "the sync after the login listed the cloud";
  EXPECT_EQ(model.session().snapshot()->lastRun->outcome(), Outcome::success);
  EXPECT_EQ(model.session().snapshot()->session.kind(), SessionState::Kind::valid);
  EXPECT_EQ(model.session().nickname(), "Ada");
  EXPECT_FALSE(model.session().message());
}

TEST_F(AppControllerJobsTest, TheBalanceIsReadOnceAtATime) {
  test::FakeElevenLabs service;
  auto model = elevenLabsModel(service);
  // The start read it once already.
  ASSERT_TRUE(model.session().liveBalance().has_value());
  // Tells balance requests from the service's other requests by their path.
  const auto reads = [&] {
    std::size_t count = 0;
    for (const auto& request : service.requests())
      if (request.path.find("subscription") != std::string::npos) ++count;
    return count;
  };
  // Taken after the start's own reading, so that only the refreshes below make a difference.
  const auto before = reads();
  QSignalSpy refreshing(&model.session(), &CoreSession::balanceRefreshingChanged);
  int done = 0;
  model.session().refreshBalance([&] { ++done; });
  EXPECT_TRUE(model.session().balanceRefreshing());
  // Asked while the first refresh is still under way: it joins that one instead of sending a
  // second request, yet its callback runs too.
  model.session().refreshBalance([&] { ++done; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done == 2 && !model.session().balanceRefreshing(); }, 10000));
  EXPECT_EQ(reads(), before + 1);
  // One change to refreshing and one back; the joined call adds none.
  EXPECT_EQ(refreshing.size(), 2);
  EXPECT_NE(model.status().property("liveBalance").value<QObject*>(), nullptr);
}

TEST_F(AppControllerJobsTest, TheMainWindowOpensOnceTheActionExists) {
  // A new user is shown the overview.
  auto model = startedModel();
  // No action to open a window is installed yet, so the request from the start has to wait.
  EXPECT_TRUE(model.mainWindow().openMainPending());
  EXPECT_EQ(model.mainWindow().pane(), MainPane::overview);

  QSignalSpy pane(&model.mainWindow(), &MainWindowModel::paneChanged);
  // Only the first of these calls changes the pane. Without a name, or with an unknown one, the
  // pane stays as it is, hence the single signal.
  model.mainWindow().openMain("recordings");
  model.mainWindow().openMain();
  model.mainWindow().openMain("no such pane");
  EXPECT_EQ(model.mainWindow().pane(), MainPane::recordings);
  EXPECT_EQ(pane.size(), 1);

  std::vector<std::string> opened;
  // Installing the action carries out the request that waited for it.
  model.mainWindow().setOpenWindowAction([&](const std::string& window) { opened.push_back(window); });
  // The request from the start and the three calls since then have merged into one opening.
  EXPECT_EQ(opened, std::vector<std::string>{"main"});
  EXPECT_FALSE(model.mainWindow().openMainPending());
  // With the action installed, a request opens the window at once and leaves nothing pending.
  model.mainWindow().openMain(MainPane::settings);
  EXPECT_EQ(opened, (std::vector<std::string>{"main", "main"}));
  EXPECT_EQ(model.mainWindow().property("pane").toString(), "settings");
  model.mainWindow().setProperty("pane", "diagnostics");
  EXPECT_EQ(model.mainWindow().pane(), MainPane::diagnostics);
}

TEST_F(AppControllerJobsTest, ARecordingAStopAndARenderingWhileBusy) {
  test::LogCapture log;
  auto model = startedModel();
  // An unknown mode is ignored: the recorder sees only the start for the screen.
  model.app().panel().startRecording("no such mode");
  model.app().panel().startRecording("screen");
  EXPECT_EQ(recorder->starts, std::vector<RecordingMode>{RecordingMode::screen});
  EXPECT_EQ(model.status().property("iconState").toString(), "recording");
  // The recording has to end first, so that the icon can show the job that follows.
  recorder->setActive(false);

  test::SlotJob job(*model.session().coordinator(), JobKind::sync);
  QSignalSpy icon(&model.status(), &StatusModel::iconStateChanged);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.session().running().has_value(); }, 5000));
  EXPECT_EQ(model.status().property("iconState").toString(), "busy");
  EXPECT_EQ(model.status().property("running").toString(), "sync");
  model.status().stopJob("sync");
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.status().property("stopPending").toBool(); }, 5000));

  // The speaker names are saved; the busy slot leaves the rendering to the next sync.
  model.session().setMessage(std::nullopt);
  // The job still holds the slot here. The request is answered with a log line alone, and the user
  // gets no message.
  model.recordings().renderTranscripts();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return log.has("speaker names saved; the next sync renders the transcripts"); }, 5000));
  EXPECT_EQ(model.session().message(), std::nullopt);

  job.end();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.session().running(); }, 5000));
  // To busy and away from it again; the pending stop in between does not change the icon.
  EXPECT_EQ(icon.size(), 2);
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST_F(AppControllerJobsTest, TheViewsReadTheFieldsByTheirNames) {
  auto model = startedModel();
  const std::vector<const QMetaObject*> owners{model.status().metaObject(), model.recordings().metaObject(),
                                               model.mainWindow().metaObject()};
  // Views look these fields up by text, so a renamed property would still compile and only fail
  // when a view runs. Each name has to exist on at least one of the three models.
  for (const char* name : {"running", "progress", "importProgress", "passProgress", "isImporting",
                           "stopPending", "iconState", "nickname", "message", "retranscribeNote",
                           "retranscribeUnavailableReason", "importNote", "liveBalance", "balanceRefreshing",
                           "pane", "recordingsLoading", "recordingsLoadedAt", "recordingsUnreadable"}) {
    SCOPED_TRACE(name);
    const auto owner = std::find_if(owners.begin(), owners.end(), [name](const QMetaObject* meta) {
      return meta->indexOfProperty(name) >= 0;
    });
    ASSERT_NE(owner, owners.end());
    const auto index = (*owner)->indexOfProperty(name);
    // A binding is evaluated again only when the notify signal comes; without one the view would
    // keep its first value.
    EXPECT_TRUE((*owner)->property(index).hasNotifySignal());
  }
  // The list is changed in place, never replaced.
  EXPECT_EQ(model.status().property("warnings").value<QAbstractListModel*>(), model.status().warnings());

  // A view clears the message by writing an empty text.
  model.session().setMessage("shown");
  // Set up after the message was shown, so that it counts the clearing alone.
  QSignalSpy message(&model.session(), &CoreSession::messageChanged);
  model.status().setProperty("message", QString());
  EXPECT_EQ(model.session().message(), std::nullopt);
  EXPECT_EQ(message.size(), 1);

  // The progress texts as the views show them.
  test::SlotJob job(*model.session().coordinator(), JobKind::sync);
  job.report(PassProgress(JobPhase::transcribing, 1, 4));
  // Waits for the step and not just for the progress, which can be there before the reported step
  // 1 of 4 has arrived.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return model.session().progress() && model.session().progress()->step; }, 5000));
  // The expected texts are worked out from the session's own progress, so this checks how they are
  // handed to the views, not their wording.
  const auto text = ProgressText::of(*model.session().progress());
  const auto* shown = model.status().property("progress").value<QObject*>();
  EXPECT_EQ(shown->property("headline").toString(), qtText(text.headline));
  EXPECT_EQ(shown->property("detail").toString(), qtOptionalText(text.detail));
  // The property is a plain number and cannot be empty; -1 stands for an unknown fraction.
  EXPECT_EQ(shown->property("fraction").toDouble(), text.fraction.value_or(-1));
  // During a sync, the progress of the pass and the general progress have to show the same in all
  // four fields.
  const auto* pass = model.status().property("passProgress").value<QObject*>();
  for (const char* name : {"headline", "detail", "counted", "fraction"})
    EXPECT_EQ(pass->property(name), shown->property(name)) << name;
}

} // namespace
} // namespace velmora
